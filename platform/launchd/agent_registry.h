#pragma once
// Where a loaded agent is found again: per label, a lock file its supervisor holds with flock
// for as long as it lives, and a small state file the supervisor rewrites on every change.

#include <sys/types.h>

#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "platform/launchd/failure.h"

namespace launchd {

struct AgentFiles {
  std::string directory;  // stateHome()/lumoGauge/launchd
  std::string lock;       // <directory>/<label>.lock
  std::string state;      // <directory>/<label>.state
};

/// The files of `label` (a valid label) under the current user's state directory.
AgentFiles agentFiles(const std::string& label);

/// The outcome of one non-blocking attempt at a label's lock.
struct LockAttempt {
  common::UniqueFd fd;  // valid: this process now holds the lock
  bool held = false;    // another process holds it: the agent is loaded
};

/// Tries the lock without waiting. With `create`, the directory and the lock file are created
/// as needed; without it, a missing lock file gives neither `fd` nor `held`. The lock is taken
/// on the file the path names at that moment (a lock file replaced meanwhile is retried), so
/// removing the files while holding the lock is safe.
Result<LockAttempt> tryLock(const AgentFiles& files, bool create);

/// Removes the state and lock files. Only while holding the lock.
void removeAgentFiles(const AgentFiles& files);

struct AgentState {
  std::string label;
  std::string plist;        // the description it was loaded from
  pid_t supervisorPid = 0;
  pid_t programPid = 0;     // 0 while the program is not running
  std::string status;       // "running", "waiting" (a restart is due) or "stopped"
  long long runs = 0;       // how many times the program was started
  int exitTimeout = 5;      // seconds the supervisor grants the program to stop
  std::string lastExit;     // empty before the first exit, else "exit N", "signal N" or why
                            // the start failed
};

Result<void> writeAgentState(const AgentFiles& files, const AgentState& state);

/// Absent when the file is missing or unreadable.
std::optional<AgentState> readAgentState(const AgentFiles& files);

}  // namespace launchd
