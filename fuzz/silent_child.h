#pragma once
// The exchange's judge writes the usage request to the official program; under fuzzing that
// is a fake program that reads and ignores it, started once per fuzzing process.

#include <csignal>
#include <cstdlib>
#include <memory>

#include "helper/probe/child.h"

namespace fuzzing {

inline courier::Child& silentChild() {
  static std::unique_ptr<courier::Child> child = [] {
    std::signal(SIGPIPE, SIG_IGN);  // as in the helper: a gone child is EPIPE, not a signal
    auto spawned = courier::Child::spawn(FAKE_CLAUDE, {{"FAKE_CLAUDE_SCENARIO", "silent"}});
    if (!spawned) std::abort();
    return std::move(*spawned);
  }();
  return *child;
}

}  // namespace fuzzing
