/*
 * Delivers the stop signals through a descriptor, so that one poll call can wait for a signal,
 * another descriptor and a deadline together. create blocks the signals before it opens the
 * signalfd, and wait reads each signal it reports.
 */
#include "helper/runtime/signal_source.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

namespace courier {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

namespace {

// Fits the time left into poll's int: a passed deadline gives 0, not a negative number, which poll
// takes as "wait forever".
int pollTimeout(std::chrono::milliseconds remaining) {
  if (remaining.count() <= 0) return 0;
  return remaining.count() > INT_MAX ? INT_MAX : static_cast<int>(remaining.count());
}

}  // namespace

std::optional<SignalSource> SignalSource::create() {
  sigset_t set = stopSignals();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return std::nullopt;
  common::UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd) return std::nullopt;
  return SignalSource(std::move(fd));
}

bool SignalSource::consumeSignal() {
  signalfd_siginfo info{};
  ssize_t n;
  do {
    n = ::read(fd_.get(), &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  // The descriptor is non-blocking, so with no signal pending the read fails and this returns
  // false instead of hanging.
  return n == static_cast<ssize_t>(sizeof info);
}

SignalSource::Wake SignalSource::wait(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
    // Rounded up: 0.4 ms left becomes 1 ms. Rounded down it would be 0, and the loop would spin
    // until the deadline.
    auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int ready = ::poll(fds, fd >= 0 ? 2 : 1, pollTimeout(remaining));
    if (ready < 0 && errno != EINTR) {
      // poll itself cannot work: still keep the promised wait, so callers never spin.
      std::this_thread::sleep_until(deadline);
      return Wake::timeout;
    }
    if (ready > 0) {
      // Consumed, so that a pass waiting out its probe after a signal does not spin on it.
      if ((fds[0].revents & POLLIN) && consumeSignal()) return Wake::signal;
      // Any event counts, not just POLLIN: a hang-up or an error also wakes the caller, who learns
      // of it by reading.
      if (fd >= 0 && fds[1].revents != 0) return Wake::readable;
    }
    // The clock decides, not poll: a wait cut to INT_MAX milliseconds ends early and the loop goes
    // on.
    if (ready == 0 && std::chrono::steady_clock::now() >= deadline) return Wake::timeout;
  }
}

}  // namespace courier
