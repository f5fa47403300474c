#pragma once
// The detached supervisor that keeps one loaded agent's program running.

#include <sys/types.h>

#include <string>

#include "common/unique_fd.h"
#include "platform/launchd/agent_description.h"
#include "platform/launchd/agent_registry.h"

namespace launchd {

/// Starts the supervisor of `description`, loaded from `plist`, whose label lock `lock` this
/// process holds: a double fork with setsid, every other descriptor closed, standard streams
/// on /dev/null, working directory "/". The lock passes to the supervisor, which holds it for
/// its whole life. Blocks until the supervisor has written its state file and made its first
/// start; returns the supervisor's pid. On failure the label's files are removed and nothing
/// is left running. Call only from a single-threaded process.
Result<pid_t> startSupervisor(const AgentDescription& description, const std::string& plist,
                              const AgentFiles& files, common::UniqueFd lock);

/// The supervisor's contract, as it runs in the detached process:
/// - starts the program at load when RunAtLoad or KeepAlive is set, and again whenever it
///   exits while KeepAlive is set, never two starts closer than ThrottleInterval;
/// - the program gets exactly EnvironmentVariables, the Umask, stdin /dev/null, stdout and
///   stderr appended to their paths (or /dev/null), working directory "/", a new session,
///   default signal dispositions and no other descriptor;
/// - leftovers in the program's process group get SIGTERM when the program exits;
/// - on SIGTERM or SIGINT it stops the program's group (SIGTERM, SIGKILL after ExitTimeOut),
///   reaps it and exits.

}  // namespace launchd
