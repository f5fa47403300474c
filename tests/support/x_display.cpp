#include "tests/support/x_display.h"

#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

/// A display number no X server uses. The abstract socket counts too: a server in another
/// mount namespace has no lock file here, yet clients would reach it first.
int freeDisplay() {
  const std::string sockets = readFile("/proc/net/unix").value_or("");
  for (int offset = 0;; ++offset) {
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
  const std::string name = ":" + std::to_string(freeDisplay());
  XDisplay display{Process::start({"/usr/bin/Xvfb", name, "-screen", "0",
                                   std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten", "tcp"},
                                  {"PATH=/usr/bin:/bin"}, {}),
                   ""};
  const bool ready = eventually(
      [&] {
        return runToCompletion({"/usr/bin/xwininfo", "-root"}, {"DISPLAY=" + name}, {}) == 0;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(ready) << "no X display " << name;
  if (ready) display.name = name;
  return display;
}

}  // namespace testsupport
