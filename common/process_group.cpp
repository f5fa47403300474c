#include "common/process_group.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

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

}  // namespace

bool reapWithin(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  std::chrono::microseconds interval(1000);
  for (;;) {
    if (reapNow(pid)) return true;
    if (Clock::now() >= deadline) return false;
    pause(interval);
  }
}

void stopProcessGroup(pid_t leader, std::chrono::milliseconds grace, bool leaderReaped) {
  // ESRCH: the group is empty, and with the leader reaped there is nothing left to do.
  if (::kill(-leader, SIGTERM) != 0 && errno == ESRCH && leaderReaped) return;
  auto deadline = Clock::now() + grace;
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
