#pragma once
// Making the per-user directories the agent layer keeps its files in, and writing them.

#include <string>

#include "platform/launchd/failure.h"

namespace launchd {

/// Creates `path` and its missing parents with mode 0700. The last component must end up a
/// directory owned by the effective user, or a link to one (as dotfile managers make).
Result<void> makePrivateDirectories(const std::string& path);

/// Replaces `path` with `content` atomically (common::replaceFile), mode 0600.
Result<void> replaceFile(const std::string& path, const std::string& content);

}  // namespace launchd
