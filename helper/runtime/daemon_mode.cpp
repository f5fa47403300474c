#include "helper/runtime/daemon_mode.h"

namespace courier {

// Stand-in until the mailbox daemon lands: a valid command line must never pretend to work.
HelperResult<LoopEnd> runDaemonMode(const Options&) { return common::fail(failure(code::helperFailed)); }

}  // namespace courier
