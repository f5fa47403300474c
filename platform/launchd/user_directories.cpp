/*
 * Creates and checks a user's directories and replaces files through the common helpers, turning
 * their failures into a kGeneralFailure that names the operation, the path and the system's
 * reason.
 */
#include "platform/launchd/user_directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/atomic_replacement.h"
#include "common/paths.h"
#include "common/private_directory.h"

namespace launchd {
namespace {

common::Unexpected<Failure> systemFailure(const std::string& what, const std::string& path) {
  return failWith(kGeneralFailure, what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

Result<void> makePrivateDirectories(const std::string& path) {
  std::string standard = common::standardizePath(path);
  if (auto made = common::makeDirectoryChain(standard); !made) {
    // systemFailure takes its reason from errno, so the number the helper returned is put back
    // there first.
    errno = made.error().number;
    return systemFailure("cannot create", standard);
  }
  // Unlike common::openPrivateDirectory, a link to a directory of the user is accepted (dotfile
  // managers link ~/.config/autostart) and an existing directory keeps its mode.
  struct stat info {};
  if (::lstat(standard.c_str(), &info) != 0) return systemFailure("cannot examine", standard);
  // For a link, stat overwrites info with the target, so the owner compared below is that of the
  // directory linked to, not of the link. A dangling link fails here and is refused.
  bool linkToOwnDirectory =
      S_ISLNK(info.st_mode) && ::stat(standard.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!(S_ISDIR(info.st_mode) || linkToOwnDirectory) || info.st_uid != ::geteuid()) {
    return failWith(kGeneralFailure, standard + " is not a directory of this user");
  }
  return {};
}

Result<void> replaceFile(const std::string& path, const std::string& content) {
  if (auto replaced = common::replaceFile(path, content); !replaced) {
    errno = replaced.error().number;
    return systemFailure("cannot replace", path);
  }
  return {};
}

}  // namespace launchd
