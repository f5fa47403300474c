#pragma once
// The helper's entry: start-up checks, mode selection and the process exit status.

namespace courier {

/// Blocks SIGTERM and SIGINT in the calling thread (so in every thread created later; they are
/// read from a signalfd, their dispositions stay default) and ignores SIGPIPE (a write to a dead
/// child then fails with EPIPE). Call first thing in main, before any thread exists.
void prepareProcessSignals();

/// Refuses root, parses the arguments (argv[0] dropped), then runs preparation or daemon mode.
/// Returns the exit status: 0 on success, --once finished or stopped by a signal (after
/// helper_stopped); 1 after `event::helperFailed` with the failure's code.
int runEntry(int argc, const char* const* argv);

}  // namespace courier
