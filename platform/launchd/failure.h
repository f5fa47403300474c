#pragma once
// What a launchctl command reports when it cannot do what was asked.

#include <string>

#include "common/result.h"

namespace launchd {

/// Exit statuses, one per kind of refusal, so a script can tell them apart.
inline constexpr int kGeneralFailure = 1;
inline constexpr int kNotLoaded = 3;        // no agent of that label is loaded
inline constexpr int kAlreadyLoaded = 37;   // bootstrap of a label that is loaded
inline constexpr int kUsage = 64;           // unknown command or malformed target
inline constexpr int kBadDescription = 78;  // the agent description is unusable

struct Failure {
  int status = kGeneralFailure;
  std::string message;  // one line for standard error, without a trailing newline
};

template <typename T>
using Result = common::Result<T, Failure>;

inline common::Unexpected<Failure> failWith(int status, std::string message) {
  return common::fail(Failure{status, std::move(message)});
}

inline common::Unexpected<Failure> notLoaded(const std::string& label) {
  return failWith(kNotLoaded, "no agent " + label + " is loaded");
}

}  // namespace launchd
