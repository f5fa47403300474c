#include "tests/support/session_bus.h"

#include <gtest/gtest.h>

namespace testsupport {

SessionBus startSessionBus(const std::string& directory, const std::string& dataDirs, bool asUser,
                           std::chrono::milliseconds patience) {
  const std::string addressFile = directory + "/bus-address";
  std::vector<std::string> argv = {"/usr/bin/dbus-daemon", "--session", "--nofork",
                                   "--address=unix:path=" + directory + "/bus", "--print-address"};
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "XDG_DATA_DIRS=" + dataDirs};
  Process::Streams streams{.stdoutPath = addressFile};
  SessionBus bus{asUser ? Process::startAsRunUser(argv, environment, streams)
                        : Process::start(argv, environment, streams),
                 ""};
  std::string printed;
  EXPECT_TRUE(eventually(
      [&] {
        printed = readFile(addressFile).value_or("");
        return printed.find('\n') != std::string::npos;
      },
      patience))
      << "no session bus";
  bus.address = printed.substr(0, printed.find('\n'));
  return bus;
}

}  // namespace testsupport
