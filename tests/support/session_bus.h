#pragma once
// A private D-Bus session bus for a test, so nothing reaches the machine's own session.

#include <chrono>
#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

struct SessionBus {
  Process daemon;       // killed with the test like any Process
  std::string address;  // DBUS_SESSION_BUS_ADDRESS value; empty (with a failure added) if none
};

/// Starts dbus-daemon on a socket in `directory` with a configuration of its own (written
/// there): service files only from each of `dataDirs` (':'-separated) + "/dbus-1/services",
/// never the user's or the machine's, and no policy of the machine's. As the run user when
/// `asUser`; waits up to `patience` for its address.
SessionBus startSessionBus(const std::string& directory, const std::string& dataDirs, bool asUser,
                           std::chrono::milliseconds patience);

}  // namespace testsupport
