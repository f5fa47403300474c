/*
 * Covers a cancel that lands before the child is recorded: attach() then returns true, and
 * Conversation::run() sends SIGTERM to the process group itself.
 */
#include "helper/probe/run_cancellation.h"

namespace courier {

bool RunCancellation::attach(pid_t pid) {
  std::lock_guard guard(lock_);
  pid_ = pid;
  return cancelled_;
}

void RunCancellation::detach() {
  std::lock_guard guard(lock_);
  pid_.reset();
}

std::optional<pid_t> RunCancellation::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  return pid_;
}

bool RunCancellation::cancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

}  // namespace courier
