#pragma once
// The launchctl commands for per-user agents: bootstrap, bootout and print.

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

/// Loads the agent described by the file `plist` and starts its supervisor; writes the
/// autostart entry. kBadDescription for an unusable description (nothing started),
/// kAlreadyLoaded when the label is loaded.
Result<void> bootstrap(std::string_view domain, const std::string& plist);

/// Stops the agent's program (SIGTERM, SIGKILL after its ExitTimeOut) and its supervisor,
/// waits until both are gone, and removes its files and autostart entry. kNotLoaded when the
/// label is not loaded (a stale autostart entry is removed all the same).
Result<void> bootout(std::string_view service);

/// The agent's state as text, or kNotLoaded.
Result<std::string> print(std::string_view service);

/// Dispatches the command line (without the program name); the text for standard output.
Result<std::string> runLaunchctl(const std::vector<std::string>& arguments);

}  // namespace launchd
