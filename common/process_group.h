#pragma once
// The one process-group stop: TERM, a grace period, KILL, reap.

#include <sys/types.h>

#include <chrono>

namespace common {

/// Waits up to `limit` for the child `pid` to exit and reaps it. True once it has been reaped
/// (or can no longer be waited for, which is the same for the caller). Blocks; wakes when the
/// child exits.
bool reapWithin(pid_t pid, std::chrono::milliseconds limit);

/// Stops the process group that the child `leader` leads: SIGTERM to the group; up to `grace`
/// for the leader to exit (reaped as it does) and the group to empty; SIGKILL to the group
/// whatever happened, since what the leader started may outlive it; then the leader is reaped
/// (blocking). `leaderReaped` says the caller has reaped the leader already: only the rest of
/// the group is stopped. Blocks for at most `grace` plus the final reap.
void stopProcessGroup(pid_t leader, std::chrono::milliseconds grace, bool leaderReaped = false);

}  // namespace common
