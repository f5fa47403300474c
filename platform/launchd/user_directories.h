#pragma once
// Making the per-user directories the agent layer keeps its files in, and writing them.

#include <string>

#include "platform/launchd/failure.h"

namespace launchd {

/// Creates `path` and its missing parents with mode 0700. The last component must end up a
/// directory owned by the effective user, or a link to one (as dotfile managers make).
Result<void> makePrivateDirectories(const std::string& path);

/// Writes `content` to `path` through a temporary file and rename, mode 0600, never
/// following a link at the temporary name.
Result<void> replaceFile(const std::string& path, const std::string& content);

}  // namespace launchd
