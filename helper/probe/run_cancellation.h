#pragma once
// The one record shared between a probe's worker thread and its cancellation handler.

#include <sys/types.h>

#include <mutex>
#include <optional>

namespace courier {

/// Whether the run was cancelled, and which child a cancellation must signal. One lock
/// guards only the field accesses: callers send signals after these calls return, never
/// under it. Every member may be called from any thread.
class RunCancellation {
 public:
  /// Records the freshly spawned child; returns whether the run was already cancelled.
  bool attach(pid_t pid);
  /// Forgets the child; call only after it has been stopped and reaped, so that a late
  /// cancellation never signals a pid the system has given to someone else.
  void detach();
  /// Marks the run cancelled (for good) and returns the child to signal, if one is running.
  std::optional<pid_t> cancel();
  bool cancelled() const;

 private:
  mutable std::mutex lock_;
  std::optional<pid_t> pid_;
  bool cancelled_ = false;
};

}  // namespace courier
