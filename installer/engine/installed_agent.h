#pragma once
// Whether the helper an earlier installation left behind can serve now. Its files alone do not
// say so: the agent may have been unloaded, its program moved away, or an install cut off
// after preparation wrote them.

#include <array>
#include <optional>
#include <span>
#include <string>

#include "installer/engine/installer_failure.h"

namespace installer {

/// Where the install script looks for a launchctl of the system's, in its order. Tests give
/// their own list, so that what the machine has there never decides their outcome.
inline constexpr std::array<const char*, 2> kSystemLaunchctls = {"/bin/launchctl",
                                                                 "/usr/bin/launchctl"};
using LaunchctlCandidates = std::span<const char* const>;

struct InstalledAgent {
  /// The launchctl the install script loads agents with: the first executable of
  /// `systemLaunchctls`, else the copy in the install directory below `home`.
  static std::string launchctl(const std::string& home, LaunchctlCandidates systemLaunchctls);

  /// Success when the official program `claudeBinary` (when the installation's record names
  /// one) and the installed helper are executable files and the agent is loaded (`launchctl
  /// print` exits 0) and not stopped. cliMissing for the program, installFailed for the rest.
  /// Blocking: runs launchctl, with a closed environment, for at most a few seconds; call it
  /// from a worker thread.
  static Result<void> check(const std::string& home, const std::optional<std::string>& claudeBinary,
                            LaunchctlCandidates systemLaunchctls);
};

}  // namespace installer
