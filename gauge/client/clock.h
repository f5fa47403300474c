#pragma once
// The wall clock the mailbox client reads: request times and reading ages. Injected so that
// tests and the status line's table rows can fix "now".

#include <atomic>

#include "common/wall_clock.h"

namespace gauge {

/// Milliseconds since the Unix epoch, fraction kept. Implementations are thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double nowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  double nowMs() const override { return common::wallClockMs(); }
};

/// The process's system clock.
inline const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

/// A clock that stands still until it is set or advanced.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(double nowMs) : nowMs_(nowMs) {}
  double nowMs() const override { return nowMs_.load(); }
  void set(double nowMs) { nowMs_.store(nowMs); }
  void advance(double ms) { nowMs_.store(nowMs_.load() + ms); }

 private:
  std::atomic<double> nowMs_;
};

}  // namespace gauge
