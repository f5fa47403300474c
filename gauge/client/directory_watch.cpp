/*
 * Blocks a thread until files in one directory change, a deadline passes or a stop is requested,
 * by polling an inotify instance and an eventfd together. Without a working watch, wait() falls
 * back to short timed polls and reports a change after each, so the caller looks for itself. Both
 * descriptors are non-blocking, which drain() needs to come to an end.
 */
#include "gauge/client/directory_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace gauge {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kPollFallback = std::chrono::milliseconds(100);

// Ends at the first read that yields no data, EAGAIN on these non-blocking descriptors; a blocking
// one would hang here. A single read resets the eventfd counter to zero.
void drain(int fd) {
  std::array<char, 4096> buffer;
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace

DirectoryWatch::DirectoryWatch(const std::string& directory)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stopEvent_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // The helper replaces its files by rename (IN_MOVED_TO); anyone else may write in place.
  if (inotify_ &&
      ::inotify_add_watch(inotify_.get(), directory.c_str(),
                          IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                              IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    inotify_.reset();
  }
}

DirectoryWatch::Wake DirectoryWatch::wait(SteadyClock::time_point until,
                                          const std::stop_token& stop) {
  if (stop.stop_requested()) return Wake::stopped;
  // Runs at once if the stop came just before, and its destructor waits for a callback in
  // progress, so `this` stays valid for it.
  std::stop_callback wakeOnStop(stop, [this] {
    const std::uint64_t one = 1;
    if (stopEvent_) (void)!::write(stopEvent_.get(), &one, sizeof one);
  });
  while (true) {
    if (stop.stop_requested()) return Wake::stopped;
    const auto now = SteadyClock::now();
    if (now >= until) return Wake::timedOut;
    // Rounded up: 0.4 ms left becomes 1, where 0 would make poll return at once and spin until the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (!inotify_) left = std::min(left, kPollFallback);
    std::array<pollfd, 2> fds = {pollfd{stopEvent_.get(), POLLIN, 0},
                                 pollfd{inotify_.get(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), inotify_ ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (stop.stop_requested()) return Wake::stopped;
    // Left signalled by a stop callback of an earlier wait: clear it, or poll would spin.
    if (fds[0].revents & POLLIN) drain(stopEvent_.get());
    if (ready < 0) return Wake::changed;  // look again; the deadline still bounds the wait
    if (inotify_ && (fds[1].revents & POLLIN)) {
      drain(inotify_.get());
      return Wake::changed;
    }
    if (!inotify_ && ready == 0) return Wake::changed;
  }
}

}  // namespace gauge
