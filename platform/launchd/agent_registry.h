#pragma once
// Where a loaded agent is found again: per label, a lock file its supervisor holds with flock
// for as long as it lives, and a small state file the supervisor rewrites on every change.

#include <sys/types.h>

#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "platform/launchd/failure.h"
#include "platform/launchd/process_identity.h"

namespace launchd {

struct AgentFiles {
  std::string directory;  // ~/.local/state/lumoGauge/launchd, whatever XDG_STATE_HOME says
  std::string lock;       // <directory>/<label>.lock
  std::string state;      // <directory>/<label>.state
};

/// The files of `label` (a valid label). The place is home-relative and fixed, so a login
/// session and the installer's closed environment find the same agents.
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
  std::string plist;  // the description it was loaded from
  pid_t supervisorPid = 0;
  unsigned long long supervisorStartTime = 0;
  pid_t programPid = 0;  // 0 while the program is not running
  unsigned long long programStartTime = 0;
  std::string bootId;    // of the boot the pids belong to
  std::string status;    // "running", "waiting" (a restart is due) or "stopped"
  long long runs = 0;    // how many times the program was started
  int exitTimeout = 5;   // seconds the supervisor grants the program to stop
  std::string lastExit;  // empty before the first exit, else "exit N", "signal N" or why
                         // the start failed
};

Result<void> writeAgentState(const AgentFiles& files, const AgentState& state);

/// The recorded supervisor and program, to be checked with stillRunning before any signal.
ProcessIdentity supervisorIdentity(const AgentState& state);
ProcessIdentity programIdentity(const AgentState& state);

/// Absent when the file is missing or unreadable.
std::optional<AgentState> readAgentState(const AgentFiles& files);

}  // namespace launchd
