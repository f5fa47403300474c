/*
 * Runs a dbus-daemon for a test from a configuration generated on the spot. The configuration is
 * written before the daemon starts, the daemon prints its address into a file in the same
 * directory, and that file is polled until a whole line is there. A timeout adds a test failure
 * but still returns the bus, so callers should expect an unusable address in that case.
 */
#include "tests/support/session_bus.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// Enough for element text, the only place it is used: "a&b" becomes "a&amp;b". Quotes stay as they
// are, so the result does not suit an attribute.
std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// What the standard session configuration says, less its service and policy directories: the
// bus knows the test's services only, and anyone on it may talk to anyone.
std::string busConfiguration(const std::string& socket, const std::string& dataDirs) {
  std::string text =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <keep_umask/>\n"
      "  <listen>unix:path=" +
      xmlEscaped(socket) +
      "</listen>\n"
      "  <auth>EXTERNAL</auth>\n";
  // Empty parts are skipped: "/a::/b" yields "/a" (0 to 2), nothing at 3, then "/b" (4 to 6), and
  // start 7 ends the loop. An empty list yields no servicedir.
  for (std::size_t start = 0; start <= dataDirs.size();) {
    std::size_t end = std::min(dataDirs.find(':', start), dataDirs.size());
    if (end > start) {
      text += "  <servicedir>" + xmlEscaped(dataDirs.substr(start, end - start)) +
              "/dbus-1/services</servicedir>\n";
    }
    start = end + 1;
  }
  return text +
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

SessionBus startSessionBus(const std::string& directory, const std::string& dataDirs, bool asUser,
                           std::chrono::milliseconds patience) {
  const std::string addressFile = directory + "/bus-address";
  const std::string configuration = directory + "/bus.conf";
  writeFile(configuration, busConfiguration(directory + "/bus", dataDirs));
  // --nofork keeps the daemon in the process we spawned, so that killing the Process ends the bus
  // itself.
  std::vector<std::string> argv = {"/usr/bin/dbus-daemon", "--config-file=" + configuration,
                                   "--nofork", "--print-address"};
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "XDG_DATA_DIRS=" + dataDirs};
  Process::Streams streams{.stdoutPath = addressFile};
  SessionBus bus{asUser ? Process::startAsRunUser(argv, environment, streams)
                        : Process::start(argv, environment, streams),
                 ""};
  std::string printed;
  EXPECT_TRUE(eventually(
      [&] {
        printed = readFile(addressFile).value_or("");
        // The newline shows that the address is complete; without this check a half-written line
        // could be taken for it.
        return printed.find('\n') != std::string::npos;
      },
      patience))
      << "no session bus";
  bus.address = printed.substr(0, printed.find('\n'));
  return bus;
}

}  // namespace testsupport
