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
/// - it starts with default signal dispositions and an empty mask, whatever it inherited, and
///   is a child subreaper, so every descendant of its program stays its own to stop;
/// - starts the program at load when RunAtLoad or KeepAlive is set, and again whenever it
///   exits while KeepAlive is set, never two starts closer than ThrottleInterval (at least 1 s);
/// - the program is recorded in the state file (pid and start time) before it may exec; when
///   that record cannot be written the program is killed unstarted;
/// - the program gets exactly EnvironmentVariables, the Umask, stdin /dev/null, stdout and
///   stderr appended to their paths (or /dev/null), working directory "/", a new session,
///   default signal dispositions, an empty mask, no other descriptor, and SIGKILL when the
///   supervisor dies (PR_SET_PDEATHSIG);
/// - when the program exits, its group and every process left to the supervisor get SIGTERM,
///   then SIGKILL after ExitTimeOut (never when it is 0), before the next start;
/// - on SIGTERM or SIGINT it stops the same way, reaps everything and exits;
/// - a state file removed by hand is written again, a lock file removed is taken again; if
///   another supervisor of the label holds the new lock, this one stops.

}  // namespace launchd
