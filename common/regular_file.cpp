#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"

namespace common {

Result<std::string, RegularFileReadError> readRegularFile(const std::string& path,
                                                                  std::size_t limit) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return fail(RegularFileReadError::unopenable);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail(RegularFileReadError::unopenable);
  }
  // One byte past the limit tells "exactly the limit" from "larger".
  std::string data;
  std::size_t wanted = limit + 1;
  char buffer[65536];
  while (data.size() < wanted) {
    std::size_t chunk = std::min(sizeof buffer, wanted - data.size());
    ssize_t n = ::read(fd.get(), buffer, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(RegularFileReadError::readFailed);
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (data.size() > limit) return fail(RegularFileReadError::tooLarge);
  return data;
}

}  // namespace common
