#pragma once
// The launchctl commands for per-user agents: bootstrap, bootout and print. Where the user's
// systemd is reachable (user_manager.h) they act on the unit "<label>.service"
// (systemd_agent.h); elsewhere on our own supervisor (supervised_agent.h).

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/launchd/failure.h"

namespace launchd {

/// "gui/<uid>": the uid, which must be the caller's own (kGeneralFailure otherwise); kUsage
/// when malformed.
Result<uid_t> parseDomainTarget(std::string_view target);

struct ServiceTarget {
  uid_t uid;
  std::string label;
};

/// "gui/<uid>/<label>", with the rules of parseDomainTarget and a valid label.
Result<ServiceTarget> parseServiceTarget(std::string_view target);

/// Loads the agent described by the file `plist` and starts it: under the user's systemd,
/// or under our supervisor where none runs or it would not load the unit (said on standard
/// error). kBadDescription for an unusable description (nothing started), kAlreadyLoaded when
/// the label is loaded.
Result<void> bootstrap(std::string_view domain, const std::string& plist);

/// Stops the agent (SIGTERM, SIGKILL after its ExitTimeOut unless that is 0), waits until it is
/// gone, at most a minute beyond the calls around it, and removes what loading it wrote; where
/// no manager answers, what a dead one left in the unit's cgroup is stopped too. Never done
/// while the agent still runs: kGeneralFailure then. kNotLoaded when the label is not loaded.
Result<void> bootout(std::string_view service);

/// The agent's state as text, or kNotLoaded.
Result<std::string> print(std::string_view service);

/// Dispatches the command line (without the program name); the text for standard output.
Result<std::string> runLaunchctl(const std::vector<std::string>& arguments);

}  // namespace launchd
