#pragma once
// The one datum shared between a run's caller (whose stop request sets it) and the loop that
// watches the script (which polls it).

#include <mutex>

namespace installer {

/// One per run. Set at most once and never reset; any thread.
class InstallerCancellation {
 public:
  void cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
  }
  bool cancelled() const {
    std::lock_guard<std::mutex> hold(lock_);
    return cancelled_;
  }

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

}  // namespace installer
