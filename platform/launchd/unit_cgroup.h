#pragma once
// What a user's systemd leaves running when it dies: its units' processes stay in their
// cgroups, and no manager is left to stop them.

#include <sys/types.h>

#include <string>

#include "platform/launchd/failure.h"

namespace launchd {

/// Stops what is left in every cgroup named "<label>.service" that `uid` owns below the
/// cgroup v2 root and no living manager holds (its "init.scope" is empty): SIGTERM, then SIGKILL
/// after the default ExitTimeOut. True when something was running; kGeneralFailure naming the
/// cgroup when something stays.
Result<bool> stopLeftInUnitCgroup(uid_t uid, const std::string& label);

}  // namespace launchd
