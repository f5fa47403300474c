#include "tests/support/x_display.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// The pid in display `number`'s lock file; 0 without one.
pid_t lockHolder(int number) {
  const std::string text = readFile("/tmp/.X" + std::to_string(number) + "-lock").value_or("");
  const size_t digits = text.find_first_not_of(' ');
  if (digits == std::string::npos) return 0;
  pid_t holder = 0;
  const auto [end, error] =
      std::from_chars(text.data() + digits, text.data() + text.size(), holder);
  return error == std::errc() ? holder : 0;
}

// A lock left by a server that was killed (a test's ends with SIGKILL) holds nothing: a new
// server takes the number over.
bool heldByLiveServer(int number) {
  const pid_t holder = lockHolder(number);
  return holder > 0 && (::kill(holder, 0) == 0 || errno == EPERM);
}

/// A display number no X server uses. The abstract socket counts too: a server in another
/// mount namespace has no lock file here, yet clients would reach it first.
int freeDisplay(int skip) {
  const std::string sockets = readFile("/proc/net/unix").value_or("");
  for (int offset = skip;; ++offset) {
    const int number = 200 + (::getpid() + offset) % 700;
    const std::string name = std::to_string(number);
    if (sockets.find("/tmp/.X11-unix/X" + name + "\n") == std::string::npos &&
        !heldByLiveServer(number)) {
      return number;
    }
  }
}

// Whether the server with `pid` holds display `number`. Two tests may start a server on one
// number at once; the one that loses exits, but its test's first client may already have been
// answered by the winner, whose end would later take that test's display with it.
bool holdsDisplay(int number, pid_t pid) {
  return lockHolder(number) == pid;
}

}  // namespace

XDisplay startXDisplay(int width, int height) {
  // A number found free may be taken before this server binds it, by another test starting
  // its own: a server that exits is tried again further on.
  for (int attempt = 0;; ++attempt) {
    const int number = freeDisplay(attempt * 7);
    const std::string name = ":" + std::to_string(number);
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
                 (runToCompletion({"/usr/bin/xwininfo", "-root"}, {"DISPLAY=" + name}, {}) == 0 &&
                  holdsDisplay(number, display.server.pid()));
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
