#pragma once
// Telling a recorded process from whatever holds its pid now: a pid is reused, but a pid with
// its start time (in clock ticks since boot) and the boot it started in names one process.

#include <sys/types.h>

#include <optional>
#include <string>

namespace launchd {

struct ProcessIdentity {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  std::string bootId;
};

/// The identity of the running process `pid`; absent when it is gone or a zombie.
std::optional<ProcessIdentity> identify(pid_t pid);

/// Whether `recorded` still names a running process (same pid, start time and boot).
bool stillRunning(const ProcessIdentity& recorded);

}  // namespace launchd
