#include "platform/launchd/user_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/paths.h"
#include "common/unique_fd.h"

namespace launchd {
namespace {

common::Unexpected<Failure> systemFailure(const std::string& what, const std::string& path) {
  return failWith(kGeneralFailure, what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

Result<void> makePrivateDirectories(const std::string& path) {
  std::string standard = common::standardizePath(path);
  for (size_t slash = standard.find('/', 1);; slash = standard.find('/', slash + 1)) {
    std::string prefix = standard.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return systemFailure("cannot create", prefix);
    }
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::lstat(standard.c_str(), &info) != 0) return systemFailure("cannot examine", standard);
  bool linkToOwnDirectory = S_ISLNK(info.st_mode) && ::stat(standard.c_str(), &info) == 0 &&
                            S_ISDIR(info.st_mode);
  if (!(S_ISDIR(info.st_mode) || linkToOwnDirectory) || info.st_uid != ::geteuid()) {
    return failWith(kGeneralFailure, standard + " is not a directory of this user");
  }
  return {};
}

Result<void> replaceFile(const std::string& path, const std::string& content) {
  std::string temporary = path + ".tmp." + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  common::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return systemFailure("cannot create", temporary);
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto failure = systemFailure("cannot write", temporary);
      ::unlink(temporary.c_str());
      return failure;
    }
    written += static_cast<size_t>(n);
  }
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    auto failure = systemFailure("cannot replace", path);
    ::unlink(temporary.c_str());
    return failure;
  }
  return {};
}

}  // namespace launchd
