#pragma once
// Shared by the runtime tests: running the built quota-courier as the unprivileged run user,
// reading what it logged, and looking at the files it leaves.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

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

using testsupport::entries;
using testsupport::exists;
using testsupport::permissions;

}  // namespace courier::testing_support
