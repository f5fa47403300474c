#pragma once
// SIGTERM and SIGINT as descriptor events for the main thread's poll loop.

#include <signal.h>

#include <chrono>
#include <optional>

#include "common/unique_fd.h"

namespace courier {

/// The stop signals: SIGTERM and SIGINT.
sigset_t stopSignals();

/// A signalfd for SIGTERM and SIGINT. The signals must stay blocked in every thread for as
/// long as it lives, so that they reach it instead of killing the process.
class SignalSource {
 public:
  /// Why wait() returned.
  enum class Wake {
    readable,  // the watched descriptor became readable
    timeout,   // the whole timeout passed
    signal,    // SIGTERM or SIGINT arrived (and was consumed)
  };

  /// Blocks SIGTERM and SIGINT in the calling thread (again: it does no harm when main already
  /// did) and opens the signalfd. Absent when the descriptor cannot be made.
  static std::optional<SignalSource> create();

  /// Waits until `fd` (ignored when negative) is readable, a signal arrives, or `timeout` has
  /// passed in full; an interrupted poll goes on with the time that is left.
  Wake wait(int fd, std::chrono::milliseconds timeout);

 private:
  explicit SignalSource(common::UniqueFd fd) : fd_(std::move(fd)) {}
  bool consumeSignal();

  common::UniqueFd fd_;
};

}  // namespace courier
