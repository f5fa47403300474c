#pragma once
// An X display of a test's own: Xvfb on a number no other X server uses.

#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

struct XDisplay {
  Process server;    // killed with the test like any Process
  std::string name;  // the DISPLAY value, ":N"; empty (with a failure added) if none
};

/// Starts Xvfb (`width`x`height`) and waits until a client as the run user can connect.
XDisplay startXDisplay(int width = 1024, int height = 768);

}  // namespace testsupport
