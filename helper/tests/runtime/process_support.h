#pragma once
// Running the built quota-courier as the unprivileged run user and reading what it logged.

#include <string>
#include <vector>

namespace courier::testing_support {

struct Run {
  int status = -1;     // exit code, -1 when it did not exit normally
  std::string events;  // everything written to standard error
};

/// Runs quota-courier (as the run user unless `asRoot`) with exactly `environment`, standard
/// output discarded and standard error captured through a file in `scratch`.
Run runCourier(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& scratch,
               bool asRoot = false);

/// True when `events` is exactly one event line "timestamp=<ISO 8601> <rest>\n".
bool isSingleEventLine(const std::string& events, const std::string& rest);

}  // namespace courier::testing_support
