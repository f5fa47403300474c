#pragma once
// launchctl's commands carried out by the user's systemd: the agent is the unit
// "<label>.service" in the manager's user configuration directory (the first "systemd/user"
// directory of its UnitPath, ~/.config/systemd/user by default), and loaded means that file
// exists.

#include <sys/types.h>

#include <string>

#include "platform/launchd/agent_description.h"
#include "platform/launchd/user_manager.h"

namespace launchd {

/// How bootstrapUnit ended when it did not fail.
struct UnitLoad {
  bool loaded = true;
  std::string whyNot;  // when not loaded: why the manager would not take the unit; nothing of
                       // it is left behind, so the agent may be run another way
};

/// Writes the unit (atomically), reloads the manager, and when the description starts at
/// load enables the unit for default.target and starts it, waiting until the start job is
/// done. kBadDescription for a description a unit cannot express, kAlreadyLoaded when the unit
/// file exists or the unit runs; on any other failure the unit file is removed again and
/// nothing is left running.
Result<UnitLoad> bootstrapUnit(UserManager& manager, const AgentDescription& description,
                               const std::string& source);

/// Stops the unit and waits until its job is done (the manager stops the whole cgroup, with
/// SIGKILL after TimeoutStopSec), disables it, removes the file and reloads. kNotLoaded when
/// there is no unit file and the unit runs nothing.
Result<void> bootoutUnit(UserManager& manager, const std::string& label);

/// Where no manager is reachable: removes the unit file an earlier load wrote and its link in
/// default.target.wants, so the next login does not start it. True when there was a file.
bool removeUnitFiles(const std::string& label);

/// The unit's state, main pid, restarts and last exit, or kNotLoaded.
Result<std::string> printUnit(UserManager& manager, uid_t uid, const std::string& label);

}  // namespace launchd
