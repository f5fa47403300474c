#include "common/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"

namespace common {
namespace {

Unexpected<RegularFileFailure> failed(RegularFileReadError kind, int systemError = 0) {
  return fail(RegularFileFailure{kind, systemError});
}

// One byte past the limit tells "exactly the limit" from "larger"; the buffer grows with what
// arrives, so a small file costs little whatever the ceiling. `expected` (the size fstat gave)
// sizes it up front, so a file that does not grow meanwhile is never copied by a regrowth.
Result<void, RegularFileFailure> readUpTo(int fd, std::size_t limit, bool regular,
                                          std::string& data, std::size_t expected = 0,
                                          std::size_t slack = 0) {
  data.clear();
  data.reserve(std::min(expected, limit) + 1 + slack);
  char buffer[16384];
  const std::size_t wanted = limit + 1;
  while (data.size() < wanted) {
    std::size_t chunk = std::min(sizeof buffer, wanted - data.size());
    ssize_t n = ::read(fd, buffer, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(RegularFileReadError::readFailed, errno);
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    // A short read of a regular file is its end: no extra read just to see zero bytes.
    if (regular && static_cast<std::size_t>(n) < chunk) break;
  }
  if (data.size() > limit) return failed(RegularFileReadError::tooLarge);
  if (data.capacity() - data.size() < slack) data.reserve(data.size() + slack);
  return {};
}

}  // namespace

Result<void, RegularFileFailure> readRegularFileInto(const std::string& path, std::size_t limit,
                                                     std::string& into, ReadOptions options) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!options.followLinks) flags |= O_NOFOLLOW;
  UniqueFd fd(::openat(options.directory, path.c_str(), flags));
  if (!fd) return failed(RegularFileReadError::unopenable, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(RegularFileReadError::unopenable, errno);
  if (!S_ISREG(info.st_mode) || (options.owner && info.st_uid != *options.owner) ||
      (info.st_mode & options.refusedModeBits) != 0) {
    return failed(RegularFileReadError::unopenable);
  }
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    return failed(RegularFileReadError::tooLarge);
  }
  return readUpTo(fd.get(), limit, true, into, static_cast<std::size_t>(info.st_size),
                  options.slack);
}

Result<std::string, RegularFileFailure> readRegularFile(const std::string& path, std::size_t limit,
                                                        ReadOptions options) {
  std::string data;
  if (auto read = readRegularFileInto(path, limit, data, options); !read) {
    return fail(read.error());
  }
  return data;
}

Result<std::string, RegularFileFailure> readBounded(int fd, std::size_t limit) {
  std::string data;
  if (auto read = readUpTo(fd, limit, false, data); !read) return fail(read.error());
  return data;
}

}  // namespace common
