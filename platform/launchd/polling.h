#pragma once
// Waiting for a condition another process brings about, with a bound.

#include <chrono>
#include <thread>

namespace launchd {

/// Checks `condition` every 20 ms until it holds (true) or `limit` has passed (false).
template <typename Condition>
bool waitFor(Condition condition, std::chrono::steady_clock::duration limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace launchd
