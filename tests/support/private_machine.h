#pragma once
// A private view of the machine, so that a test sees only what it set up. In a mount namespace
// of its own, the machine itself untouched:
//   - each machine-wide directory that discovery searches (installer::kSystemClaudeDirectories)
//     that exists shows a `claude` of the caller's choosing: by default an empty file that
//     cannot be run, so whatever the machine has installed there is never found; or a given
//     program, mode 0755. Where the install script looks for a launchctl of the system's
//     (installer::kSystemLaunchctls), `launchctl` is an empty file that cannot be run. Everything
//     else in those directories stays;
//   - /run/user is empty, so no user's own service manager is found and none is touched;
//   - /run/systemd/journal is empty, so the journal is not reached and logs go to standard
//     error.
// As root the namespace is a plain mount namespace; otherwise an unprivileged user namespace
// that maps the caller's own uid and gid to themselves, so that what runs there runs as the
// caller and not as the namespace's root.

#include <optional>
#include <string>

namespace testsupport {

/// Moves the calling process, which must have a single thread (a child after fork, or a
/// program about to exec), into a private view of the machine. `scratch` is an empty directory;
/// a tmpfs mounted over it holds the overlays' layers. `claudeProgram` is the content of the
/// `claude` to show, or absent for one that cannot be run. Absent on success, else what failed.
std::optional<std::string> enterPrivateMachine(const std::string& scratch,
                                               const std::optional<std::string>& claudeProgram);

}  // namespace testsupport
