#pragma once
// Waiting for a file to appear in a directory (inotify), bounded in time and stoppable.

#include <chrono>
#include <stop_token>
#include <string>

#include "common/unique_fd.h"

namespace gauge {

class DirectoryWatch {
 public:
  /// Watches `directory` for files created, closed after writing, or moved in or out. When
  /// inotify cannot watch it (limits, no such directory), `wait` polls every 100 ms instead.
  explicit DirectoryWatch(const std::string& directory);

  enum class Wake { changed, timedOut, stopped };

  /// Blocks until something may have changed in the directory, `until` passes, or `stop` is
  /// requested (checked first). Events are consumed, so a caller looks again after each wake.
  Wake wait(std::chrono::steady_clock::time_point until, const std::stop_token& stop);

 private:
  common::UniqueFd inotify_;
  common::UniqueFd stopEvent_;  // an eventfd the stop callback writes
};

}  // namespace gauge
