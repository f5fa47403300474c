#pragma once
// Small helpers shared by the fault-injection tests.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace faults {

/// Writes an executable "#!/bin/sh" script named `name` in `dir` with `body`; returns its path.
std::string writeScript(const testsupport::TempDir& dir, const std::string& name,
                        const std::string& body);

/// Open descriptors of process `pid` (from /proc/<pid>/fd).
std::size_t openDescriptors(pid_t pid);

/// Resident memory of process `pid` in bytes (from /proc/<pid>/statm).
std::size_t residentBytes(pid_t pid);

/// A child of this process that has exited but was never reaped, if any; reaps nothing.
std::optional<pid_t> unreapedChild();

/// The pids listed one per line in `path` (none when it is missing).
std::vector<pid_t> pidsIn(const std::string& path);

}  // namespace faults
