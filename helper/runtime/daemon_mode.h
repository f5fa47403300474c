#pragma once
// Daemon mode: the mailbox daemon and its polling loop, until --once finishes or a signal.

#include "helper/runtime/helper_failure.h"
#include "helper/runtime/options.h"

namespace courier {

enum class LoopEnd {
  finished,  // --once: one pass ran
  stopped,   // SIGTERM or SIGINT arrived
};

/// Constructs the MailboxDaemon (private mailbox, lock, state), writes helper_started, and runs
/// the loop: a pass at once, then exactly one 0.5 s sleep between passes. SIGTERM and SIGINT
/// must already be blocked in every thread (main does it first thing); they are read from a
/// signalfd and only stop the loop. Any error returned is fatal: the entry logs
/// `event::helperFailed` with its code and exits 1. Main thread only.
HelperResult<LoopEnd> runDaemonMode(const Options& options);

}  // namespace courier
