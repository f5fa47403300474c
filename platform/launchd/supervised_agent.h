#pragma once
// launchctl's commands carried out by our own supervisor, where no user systemd runs: one
// detached supervisor per label, found again through the registry (agent_registry.h), and an
// XDG autostart entry that loads the agent again at login.

#include <sys/types.h>

#include <string>

#include "platform/launchd/agent_description.h"

namespace launchd {

/// Starts the supervisor of `description` (loaded from `source`) and writes the autostart
/// entry running `self` (this launchctl). kAlreadyLoaded when a supervisor of the label runs,
/// or a program one left behind still does.
Result<void> bootstrapSupervised(uid_t uid, const AgentDescription& description,
                                 const std::string& source, const std::string& self);

/// Stops the program (SIGTERM, SIGKILL after its ExitTimeOut unless that is 0) and its
/// supervisor, waits until both are gone (at most stopWait, then kGeneralFailure), and removes the
/// files and the autostart entry. A program whose supervisor died is found through the state file
/// and stopped too. kNotLoaded when neither runs. A pid from the state file is signalled only while
/// its start time still matches the record.
Result<void> bootoutSupervised(const std::string& label);

/// The agent's state as text, or kNotLoaded.
Result<std::string> printSupervised(uid_t uid, const std::string& label);

}  // namespace launchd
