#pragma once
// launchctl's commands carried out by the user's systemd: the agent is the unit
// "<label>.service" in ~/.config/systemd/user, and loaded means that file exists.

#include <sys/types.h>

#include <string>

#include "platform/launchd/agent_description.h"
#include "platform/launchd/user_manager.h"

namespace launchd {

/// Writes the unit (atomically), reloads the manager, and when the description starts at
/// load enables the unit for default.target and starts it, waiting until the start has
/// settled (running, or exited and failed or waiting to restart). kBadDescription for a
/// description a unit cannot express, kAlreadyLoaded when the unit file exists or the unit
/// runs; on any other failure the unit file is removed again and nothing is left running.
Result<void> bootstrapUnit(UserManager& manager, const AgentDescription& description,
                           const std::string& source);

/// Stops the unit and waits until its whole cgroup is gone (the manager sends SIGKILL after
/// TimeoutStopSec), disables it, removes the file and reloads. kNotLoaded when there is no
/// unit file and the unit runs nothing.
Result<void> bootoutUnit(UserManager& manager, const std::string& label);

/// Where no manager is reachable: removes the unit file an earlier load wrote and its link in
/// default.target.wants, so the next login does not start it. True when there was a file.
bool removeUnitFiles(const std::string& label);

/// The unit's state, main pid, restarts and last exit, or kNotLoaded.
Result<std::string> printUnit(UserManager& manager, uid_t uid, const std::string& label);

}  // namespace launchd
