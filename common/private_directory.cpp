#include "common/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/paths.h"

namespace common {
namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

Unexpected<PrivateDirectoryFailure> refused(int systemError = 0) {
  return fail(PrivateDirectoryFailure{PrivateDirectoryError::refused, systemError});
}

// The last component as a directory `owner` owns, never through a link; `info` its status.
Result<UniqueFd, PrivateDirectoryFailure> openOwnedDirectory(const std::string& path, uid_t owner,
                                                             struct stat& info) {
  UniqueFd fd(
      ::open(standardizePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return refused(errno);
  if (::fstat(fd.get(), &info) != 0) return refused(errno);
  if (!S_ISDIR(info.st_mode) || info.st_uid != owner) return refused();
  return fd;
}

}  // namespace

Result<void, SystemError> makeDirectoryChain(const std::string& path) {
  std::string standardized = standardizePath(path);
  // Skipping the leading slash makes "/a/b" create "/a" and then "/a/b"; for "/" alone, end equals
  // start and nothing is created.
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
  struct stat info {};
  auto fd = openOwnedDirectory(path, ::geteuid(), info);
  if (!fd) return fail(fd.error());
  // The descriptor names the directory itself, so the mode cannot be redirected through a link.
  if (::fchmod(fd->get(), kPrivateDirectoryMode) != 0) return refused(errno);
  return std::move(*fd);
}

Result<UniqueFd, PrivateDirectoryFailure> openExistingPrivateDirectory(const std::string& path,
                                                                       uid_t owner) {
  struct stat info {};
  auto fd = openOwnedDirectory(path, owner, info);
  if (!fd && fd.error().systemError == ENOENT) {
    return fail(PrivateDirectoryFailure{PrivateDirectoryError::absent, ENOENT});
  }
  if (!fd) return fail(fd.error());
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refused();
  return std::move(*fd);
}

bool isPrivateDirectory(const std::string& path) {
  return openExistingPrivateDirectory(path, ::geteuid()).ok();
}

}  // namespace common
