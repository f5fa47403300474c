#pragma once
// The private directory chain: a directory and its missing parents created 0700, the last
// one held by descriptor once it is known to be a real directory of the effective user; and
// the same check, without creating or changing anything, for a reader of another program's
// private directory.

#include <sys/types.h>

#include <string>

#include "common/result.h"
#include "common/system_error.h"
#include "common/unique_fd.h"

namespace common {

enum class PrivateDirectoryError {
  cannotCreate,  // mkdir failed for a missing component
  refused,       // the last component is a link, not a directory, or not ours, or chmod failed
  absent,        // openExistingPrivateDirectory only: nothing is at the path
};

struct PrivateDirectoryFailure {
  PrivateDirectoryError kind;
  int systemError = 0;  // errno of the failing call; 0 when the directory itself was refused
};

/// mkdir -p: every missing component of the standardized path is created with mode 0700; one
/// that already exists is no error here (whatever it is). Blocks on the file system.
Result<void, SystemError> makeDirectoryChain(const std::string& path);

/// makeDirectoryChain, then opens the last component with O_DIRECTORY|O_NOFOLLOW, requires
/// (fstat) a directory the effective user owns and sets it to 0700 with fchmod. Returns the
/// directory's descriptor (close-on-exec). A link at the last component is refused and its
/// target keeps its mode.
Result<UniqueFd, PrivateDirectoryFailure> openPrivateDirectory(const std::string& path);

/// Opens an existing directory the way openPrivateDirectory does (O_DIRECTORY|O_NOFOLLOW), and
/// requires a directory `owner` owns that neither its group nor others may write to. Creates
/// and changes nothing. absent when nothing is at the path (ENOENT); refused for a link,
/// anything but such a directory, or any other open error. Blocks on the file system.
Result<UniqueFd, PrivateDirectoryFailure> openExistingPrivateDirectory(const std::string& path,
                                                                       uid_t owner);

/// True when `path` names, without a link at its last component, an existing directory the
/// effective user owns that neither the group nor others may write: a mailbox another user
/// cannot fill. Changes nothing; blocks on the file system.
bool isPrivateDirectory(const std::string& path);

}  // namespace common
