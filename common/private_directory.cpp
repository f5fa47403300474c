#include "common/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"

namespace common {
namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

}  // namespace

Result<void, SystemError> makeDirectoryChain(const std::string& path) {
  std::string standardized = standardizePath(path);
  std::size_t start = standardized.starts_with('/') ? 1 : 0;
  while (start <= standardized.size()) {
    std::size_t end = standardized.find('/', start);
    if (end == std::string::npos) end = standardized.size();
    std::string current = standardized.substr(0, end);
    if (end > start && ::mkdir(current.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
      return fail(lastSystemError());
    }
    start = end + 1;
  }
  return {};
}

Result<UniqueFd, PrivateDirectoryFailure> openPrivateDirectory(const std::string& path) {
  if (auto made = makeDirectoryChain(path); !made) {
    return fail(PrivateDirectoryFailure{PrivateDirectoryError::cannotCreate, made.error().number});
  }
  UniqueFd fd(
      ::open(standardizePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(PrivateDirectoryFailure{PrivateDirectoryError::refused, errno});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return fail(PrivateDirectoryFailure{PrivateDirectoryError::refused, errno});
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail(PrivateDirectoryFailure{PrivateDirectoryError::refused});
  }
  // The descriptor names the directory itself, so the mode cannot be redirected through a link.
  if (::fchmod(fd.get(), kPrivateDirectoryMode) != 0) {
    return fail(PrivateDirectoryFailure{PrivateDirectoryError::refused, errno});
  }
  return fd;
}

bool isPrivateDirectory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & kWritableByOthers) == 0;
}

}  // namespace common
