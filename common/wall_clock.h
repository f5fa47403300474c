#pragma once
// Times that travel in files: milliseconds since the Unix epoch, with the fraction kept.

#include <chrono>

namespace common {

inline double wallClockMs() {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  return std::chrono::duration_cast<Milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace common
