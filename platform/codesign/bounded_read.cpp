#include "platform/codesign/bounded_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace codesign {

Result<std::string> readBounded(int fd, std::size_t limit) {
  // One byte past the limit tells "exactly the limit" from "larger"; the buffer grows with
  // what arrives, so a small file costs little whatever the ceiling.
  std::string data;
  char buffer[16384];
  while (data.size() <= limit) {
    std::size_t want = std::min(sizeof buffer, limit + 1 - data.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::fail(std::string("read failed: ") + std::strerror(errno));
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (data.size() > limit) return common::fail(std::string("the file is too large"));
  return data;
}

}  // namespace codesign
