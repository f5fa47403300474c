#pragma once
// The error of the few functions that make system calls: the errno value, which each caller
// maps to its own code or message.

#include <cerrno>

namespace common {

struct SystemError {
  int number = 0;  // an errno value
  friend bool operator==(const SystemError&, const SystemError&) = default;
};

/// The calling thread's errno as a SystemError.
inline SystemError lastSystemError() {
  return SystemError{errno};
}

}  // namespace common
