#include "common/process_group.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "common/unique_fd.h"

namespace common {
namespace {

using Clock = std::chrono::steady_clock;

// True once the child has been reaped, or cannot be waited for any more.
bool reapNow(pid_t pid) {
  int status = 0;
  pid_t result;
  while ((result = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return result == pid || result < 0;
}

// Polls often at first, where most children end, then less often.
void pause(std::chrono::microseconds& interval) {
  std::this_thread::sleep_for(interval);
  interval = std::min<std::chrono::microseconds>(interval * 2, std::chrono::milliseconds(20));
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Waits on a descriptor that becomes readable when the child exits, so the reap follows the
// exit at once and the wait costs no wake-ups. Absent when no such descriptor can be had.
// (Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.)
std::optional<bool> reapByDescriptor(pid_t pid, Clock::time_point deadline) {
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!exited) return std::nullopt;
  for (;;) {
    if (reapNow(pid)) return true;
    pollfd ready{exited.get(), POLLIN, 0};
    int n = ::poll(&ready, 1, millisecondsUntil(deadline));
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n == 0) return reapNow(pid);
  }
}

bool reapByPolling(pid_t pid, Clock::time_point deadline) {
  std::chrono::microseconds interval(1000);
  for (;;) {
    if (reapNow(pid)) return true;
    if (Clock::now() >= deadline) return false;
    pause(interval);
  }
}

}  // namespace

bool reapWithin(pid_t pid, std::chrono::milliseconds limit) {
  if (reapNow(pid)) return true;
  auto deadline = Clock::now() + limit;
  if (auto reaped = reapByDescriptor(pid, deadline)) return *reaped;
  return reapByPolling(pid, deadline);
}

void stopProcessGroup(pid_t leader, std::chrono::milliseconds grace, bool leaderReaped) {
  // ESRCH: the group is empty, and with the leader reaped there is nothing left to do.
  if (::kill(-leader, SIGTERM) != 0 && errno == ESRCH && leaderReaped) return;
  auto deadline = Clock::now() + grace;
  if (!leaderReaped) leaderReaped = reapWithin(leader, grace);
  std::chrono::microseconds interval(1000);
  for (;;) {
    if (!leaderReaped) leaderReaped = reapNow(leader);
    // An unreaped leader still counts as a member, so the group test follows the reap.
    if (leaderReaped && ::kill(-leader, 0) != 0 && errno == ESRCH) return;
    if (Clock::now() >= deadline) break;
    pause(interval);
  }
  ::kill(-leader, SIGKILL);
  while (!leaderReaped) {
    int status = 0;
    leaderReaped = ::waitpid(leader, &status, 0) == leader || errno != EINTR;
  }
}

}  // namespace common
