#pragma once
// The per-user directories the agent layer keeps its files in (XDG base directories).

#include <string>

#include "platform/launchd/failure.h"

namespace launchd {

/// $XDG_STATE_HOME when set and absolute, else $HOME/.local/state.
std::string stateHome();

/// $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
std::string configHome();

/// Creates `path` and its missing parents with mode 0700. The last component must end up a
/// directory (not a link) owned by the effective user.
Result<void> makePrivateDirectories(const std::string& path);

/// Writes `content` to `path` through a temporary file and rename, mode 0600, never
/// following a link at the temporary name.
Result<void> replaceFile(const std::string& path, const std::string& content);

}  // namespace launchd
