/*
 * Keeps a child's pid and a cancelled flag under one lock, so whichever of attach() and cancel()
 * comes second sees what the first recorded.
 */
#include "helper/probe/process_control.h"

namespace courier {

bool ProcessControl::attach(pid_t pid) {
  std::lock_guard guard(lock_);
  pid_ = pid;
  return cancelled_;
}

void ProcessControl::detach() {
  std::lock_guard guard(lock_);
  pid_.reset();
}

std::optional<pid_t> ProcessControl::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  return pid_;
}

bool ProcessControl::cancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

}  // namespace courier
