#pragma once
// Cancellation: the flag a caller raises to stop a run, and the error the run then returns.

#include <atomic>

namespace common {

/// The cancellation error: a run stopped because its caller asked it to. It is its own type so
/// that no caller can mistake it for one of the system's failure codes.
struct Cancelled {
  friend bool operator==(Cancelled, Cancelled) { return true; }
};

/// A one-way flag: once cancelled, cancelled for good. Any thread may call either member.
class CancellationFlag {
 public:
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace common
