#include "tests/support/x_display.h"

#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

/// A display number no X server uses. The abstract socket counts too: a server in another
/// mount namespace has no lock file here, yet clients would reach it first.
int freeDisplay(int skip) {
  const std::string sockets = readFile("/proc/net/unix").value_or("");
  for (int offset = skip;; ++offset) {
    const int number = 200 + (::getpid() + offset) % 700;
    const std::string name = std::to_string(number);
    if (sockets.find("/tmp/.X11-unix/X" + name + "\n") == std::string::npos &&
        !exists("/tmp/.X" + name + "-lock")) {
      return number;
    }
  }
}

}  // namespace

XDisplay startXDisplay(int width, int height) {
  // A number found free may be taken before this server binds it, by another test starting
  // its own: a server that exits is tried again further on.
  for (int attempt = 0;; ++attempt) {
    const std::string name = ":" + std::to_string(freeDisplay(attempt * 7));
    XDisplay display{Process::start({"/usr/bin/Xvfb", name, "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp"},
                                    {"PATH=/usr/bin:/bin"}, {}),
                     ""};
    bool exited = false;
    const bool answered = eventually(
        [&] {
          exited = display.server.wait(std::chrono::milliseconds(0)).has_value();
          return exited ||
                 runToCompletion({"/usr/bin/xwininfo", "-root"}, {"DISPLAY=" + name}, {}) == 0;
        },
        std::chrono::seconds(60));
    if (answered && !exited) {
      display.name = name;
      return display;
    }
    if (!exited || attempt == 4) {
      ADD_FAILURE() << "no X display " << name;
      return display;
    }
  }
}

}  // namespace testsupport
