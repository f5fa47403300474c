#include "platform/launchd/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "common/spawn.h"

namespace launchd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kReady = 'r';

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

class Supervisor {
 public:
  Supervisor(const AgentDescription& description, const std::string& plist, AgentFiles files)
      : description_(description), files_(std::move(files)) {
    state_.label = description.label;
    state_.plist = plist;
    state_.supervisorPid = ::getpid();
    state_.exitTimeout = description.exitTimeout;
  }

  /// Runs until told to stop; the process's exit status.
  int run(common::UniqueFd ready) {
    if (!watchSignals()) return 1;
    if (description_.umask) ::umask(*description_.umask);
    startDue_ = description_.runAtLoad || description_.keepAlive;
    if (startDue_) start();
    if (!record()) return 1;
    char byte = kReady;
    if (::write(ready.get(), &byte, 1) != 1) return 1;
    ready.reset();
    return loop();
  }

 private:
  bool watchSignals() {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCHLD);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    return signals_.valid();
  }

  int loop() {
    while (true) {
      pollfd watched{signals_.get(), POLLIN, 0};
      int ready = ::poll(&watched, 1, pollTimeout());
      if (ready < 0 && errno != EINTR) return 1;
      for (int signal = nextSignal(); signal != 0; signal = nextSignal()) {
        if (signal == SIGCHLD) reap();
        if (signal == SIGTERM || signal == SIGINT) {
          stop();
          return 0;
        }
      }
      if (startDue_ && Clock::now() >= nextStart()) start();
      record();
    }
  }

  int nextSignal() {
    signalfd_siginfo info{};
    ssize_t n = ::read(signals_.get(), &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

  Clock::time_point nextStart() const {
    if (!lastStart_) return Clock::now();
    return *lastStart_ + std::chrono::seconds(description_.throttleInterval);
  }

  int pollTimeout() const {
    if (!startDue_) return -1;
    auto wait = std::chrono::ceil<milliseconds>(nextStart() - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
  }

  void start() {
    startDue_ = false;
    lastStart_ = Clock::now();
    ++state_.runs;
    const int output = O_WRONLY | O_CREAT | O_APPEND;
    common::SpawnPlan plan;
    plan.open(0, "/dev/null", O_RDONLY);
    plan.open(1, description_.standardOutPath.value_or("/dev/null"), output, 0666);
    plan.open(2, description_.standardErrorPath.value_or("/dev/null"), output, 0666);
    plan.closeFrom(3);
    plan.chdir("/");
    plan.newSession();
    plan.defaultSignals();
    std::vector<std::string> environment;
    for (const auto& [name, value] : description_.environment) {
      environment.push_back(name + "=" + value);
    }
    const auto& arguments = description_.programArguments;
    auto pid = plan.spawn(arguments.front(), arguments, environment);
    if (!pid) {
      state_.lastExit = std::string("start failed: ") + std::strerror(pid.error());
      startDue_ = description_.keepAlive;
      return;
    }
    state_.programPid = *pid;
  }

  void reap() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      if (pid != state_.programPid) continue;
      // The program led its own session; what it left in its group goes with it.
      ::kill(-pid, SIGTERM);
      state_.programPid = 0;
      state_.lastExit = describeWaitStatus(status);
      startDue_ = description_.keepAlive;
    }
  }

  void stop() {
    startDue_ = false;
    pid_t pid = state_.programPid;
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(description_.exitTimeout);
    bool reaped = false;
    while (!reaped && Clock::now() < deadline) {
      reaped = ::waitpid(pid, nullptr, WNOHANG) == pid;
      if (!reaped) std::this_thread::sleep_for(milliseconds(20));
    }
    ::kill(-pid, SIGKILL);
    while (!reaped) {
      reaped = ::waitpid(pid, nullptr, 0) == pid || errno != EINTR;
    }
    state_.programPid = 0;
  }

  bool record() {
    state_.status = state_.programPid > 0 ? "running" : startDue_ ? "waiting" : "stopped";
    return writeAgentState(files_, state_).ok();
  }

  const AgentDescription& description_;
  AgentFiles files_;
  AgentState state_;
  common::UniqueFd signals_;
  std::optional<Clock::time_point> lastStart_;
  bool startDue_ = false;
};

void closeRange(int first, int last) {
  if (first <= last) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

// Standard streams on /dev/null, "/" as working directory, and no descriptor but `a` and `b`
// (both above 2) left open, so the supervisor holds nothing of whoever started it.
void detach(int a, int b) {
  ::chdir("/");
  int low = std::min(a, b);
  int high = std::max(a, b);
  closeRange(3, low - 1);
  closeRange(low + 1, high - 1);
  closeRange(high + 1, ~0U >> 1);
  int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  if (null > 2) ::close(null);
}

[[noreturn]] void becomeSupervisor(const AgentDescription& description, const std::string& plist,
                                   const AgentFiles& files, common::UniqueFd lock,
                                   common::UniqueFd ready) {
  if (::setsid() < 0) ::_exit(1);
  // The session leader exits at once, so the supervisor can never gain a terminal.
  pid_t pid = ::fork();
  if (pid != 0) ::_exit(pid < 0 ? 1 : 0);
  detach(lock.get(), ready.get());
  Supervisor supervisor(description, plist, files);
  ::_exit(supervisor.run(std::move(ready)));
}

}  // namespace

Result<pid_t> startSupervisor(const AgentDescription& description, const std::string& plist,
                              const AgentFiles& files, common::UniqueFd lock) {
  auto pipe = common::makePipe();
  if (!pipe) return failWith(kGeneralFailure, "cannot create a pipe");
  pid_t child = ::fork();
  if (child < 0) {
    removeAgentFiles(files);
    return failWith(kGeneralFailure, std::string("cannot fork: ") + std::strerror(errno));
  }
  if (child == 0) {
    pipe->read.reset();
    becomeSupervisor(description, plist, files, std::move(lock), std::move(pipe->write));
  }
  pipe->write.reset();
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  char byte = 0;
  ssize_t n;
  while ((n = ::read(pipe->read.get(), &byte, 1)) < 0 && errno == EINTR) {
  }
  // Our copy of the lock still holds it, so the files are ours to remove if the supervisor
  // died on the way.
  auto state = readAgentState(files);
  if (n != 1 || byte != kReady || !state) {
    removeAgentFiles(files);
    return failWith(kGeneralFailure, "the supervisor of " + description.label + " did not start");
  }
  return state->supervisorPid;
}

}  // namespace launchd
