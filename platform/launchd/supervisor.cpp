#include "platform/launchd/supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "common/regular_file.h"
#include "common/spawn.h"
#include "common/unique_fd.h"
#include "platform/launchd/process_identity.h"

namespace launchd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kReady = 'r';
constexpr char kGo = 'g';
// How often the supervisor checks that its lock and state files are still in place.
constexpr milliseconds kRegistryCheck(2000);

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool sameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Far more than a pid list of any real process tree holds.
constexpr std::size_t kChildrenListLimit = 1 << 20;

// Direct children, adopted ones included: as a subreaper the supervisor inherits whatever its
// program's descendants leave behind.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  std::string path = "/proc/self/task/" + std::to_string(::getpid()) + "/children";
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return found;
  auto read = common::readBounded(fd.get(), kChildrenListLimit);
  if (!read) return found;
  const std::string& text = *read;
  const char* at = text.c_str();
  char* end = nullptr;
  for (long pid = std::strtol(at, &end, 10); end != at; pid = std::strtol(at, &end, 10)) {
    found.push_back(static_cast<pid_t>(pid));
    at = end;
  }
  return found;
}

// Everything the program's process needs between fork and exec, prepared before the fork so
// that the child only makes system calls.
struct ProgramPlan {
  std::string path;
  std::vector<std::string> argumentText;
  std::vector<std::string> environmentText;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string standardOut;
  std::string standardError;

  explicit ProgramPlan(const AgentDescription& d)
      : path(d.programArguments.front()),
        argumentText(d.programArguments),
        environmentText(common::environmentStrings(d.environment)),
        standardOut(d.standardOutPath.value_or("/dev/null")),
        standardError(d.standardErrorPath.value_or("/dev/null")) {
    for (auto& text : argumentText) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environmentText) envp.push_back(text.data());
    envp.push_back(nullptr);
  }
};

[[noreturn]] void failStart(int report) {
  int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// The forked program: its own session, killed with the supervisor, started only once the
// supervisor has recorded it; an exec failure is reported through `report` (close-on-exec).
[[noreturn]] void becomeProgram(const ProgramPlan& plan, pid_t supervisor, int gate, int report) {
  ::setsid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != supervisor) ::_exit(127);  // it died before the line above
  char go = 0;
  ssize_t n;
  while ((n = ::read(gate, &go, 1)) < 0 && errno == EINTR) {
  }
  if (n != 1 || go != kGo) ::_exit(127);  // not recorded: never run
  const int output = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = ::open(plan.standardOut.c_str(), output, 0666);
  int err = ::open(plan.standardError.c_str(), output, 0666);
  if (in < 0 || out < 0 || err < 0) failStart(report);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) failStart(report);
  if (report != 3 && ::dup3(report, 3, O_CLOEXEC) < 0) failStart(report);
  report = 3;
  ::close_range(4, ~0U, 0);
  if (::chdir("/") != 0) failStart(report);
  common::restoreDefaultSignals();
  ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  failStart(report);
}

class Supervisor {
 public:
  Supervisor(const AgentDescription& description, const std::string& plist, AgentFiles files,
             common::UniqueFd lock)
      : description_(description),
        plan_(description),
        files_(std::move(files)),
        lock_(std::move(lock)) {
    state_.label = description.label;
    state_.plist = plist;
    state_.supervisorPid = ::getpid();
    state_.exitTimeout = description.exitTimeout;
  }

  /// Runs until told to stop; the process's exit status.
  int run(common::UniqueFd ready) {
    if (!watchSignals()) return 1;
    // Descendants that leave the program's group or session are still ours to stop.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 1;
    if (description_.umask) ::umask(*description_.umask);
    auto self = identify(::getpid());
    if (!self) return 1;
    state_.supervisorStartTime = self->startTime;
    state_.bootId = self->bootId;
    startDue_ = startsAtLoad(description_);
    // Recorded before anything starts: an agent nobody can find must never run.
    if (!record()) return 1;
    if (startDue_ && !start()) return 1;
    char byte = kReady;
    if (::write(ready.get(), &byte, 1) != 1) {
      stop();
      return 1;
    }
    ready.reset();
    return loop();
  }

 private:
  bool watchSignals() {
    // An ignored SIGCHLD inherited from whoever started it would make children vanish unseen.
    common::restoreDefaultSignals();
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
        if (signal == SIGCHLD) collectExits();
        if (signal == SIGTERM || signal == SIGINT) {
          stop();
          return 0;
        }
      }
      if (exitedGroup_ > 0) {
        // The program is gone; what it left behind goes too before anything starts again.
        stopDescendants(std::exchange(exitedGroup_, 0), programDeadline());
      }
      if (!registryIntact()) {
        stop();
        return 0;
      }
      if (startDue_ && Clock::now() >= nextStart() && !start()) {
        stop();
        return 1;
      }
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
    return *lastStart_ + std::chrono::seconds(std::max(1, description_.throttleInterval));
  }

  // ExitTimeOut 0 sets no limit: the program is never sent SIGKILL.
  Clock::time_point programDeadline() const {
    if (description_.exitTimeout == 0) return Clock::time_point::max();
    return Clock::now() + std::chrono::seconds(description_.exitTimeout);
  }

  int pollTimeout() const {
    long long wait = kRegistryCheck.count();
    if (startDue_) {
      wait = std::min<long long>(
          wait, std::chrono::ceil<milliseconds>(nextStart() - Clock::now()).count());
    }
    return static_cast<int>(std::max<long long>(wait, 0));
  }

  // Forks the program, records it, and only then lets it exec. False when the state could not
  // be recorded (the program was killed before it ran).
  bool start() {
    startDue_ = false;
    ++state_.runs;
    auto gate = common::makePipe();
    auto report = common::makePipe();
    if (!gate || !report) return failedStart(EMFILE);
    pid_t pid = ::fork();
    if (pid < 0) return failedStart(errno);
    if (pid == 0) {
      gate->write.reset();
      report->read.reset();
      becomeProgram(plan_, state_.supervisorPid, gate->read.get(), report->write.get());
    }
    gate->read.reset();
    report->write.reset();
    auto identity = identify(pid);
    state_.programPid = pid;
    state_.programStartTime = identity ? identity->startTime : 0;
    if (!identity || !record()) {
      ::kill(pid, SIGKILL);
      reapBlocking(pid);
      state_.programPid = 0;
      return false;
    }
    // The throttle counts from the moment the program may run, not from the fork, so a slow
    // state write never brings two runs closer.
    lastStart_ = Clock::now();
    char go = kGo;
    if (::write(gate->write.get(), &go, 1) != 1) return false;
    gate->write.reset();
    int error = 0;
    ssize_t n;
    while ((n = ::read(report->read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof error)) {
      reapBlocking(pid);
      state_.programPid = 0;
      return failedStart(error);
    }
    return true;
  }

  bool failedStart(int error) {
    lastStart_ = Clock::now();
    state_.lastExit = std::string("start failed: ") + std::strerror(error);
    startDue_ = description_.keepAlive;
    return true;
  }

  void reapBlocking(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  // Reaps every child that has ended; notes the program's exit.
  void collectExits() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) noteExit(pid, status);
  }

  void noteExit(pid_t pid, int status) {
    if (pid != state_.programPid) return;
    exitedGroup_ = pid;
    state_.programPid = 0;
    state_.programStartTime = 0;
    state_.lastExit = describeWaitStatus(status);
    startDue_ = description_.keepAlive;
  }

  // SIGTERM to the group `group` and every child, then SIGKILL at `deadline` to whatever is
  // left, until the supervisor has no child at all. A member that ignores SIGTERM or moved to
  // a session of its own ends up as one of our children when its parent dies.
  void stopDescendants(pid_t group, Clock::time_point deadline) {
    auto signalAll = [&](int signal) {
      if (group > 0) ::kill(-group, signal);
      for (pid_t child : children()) ::kill(child, signal);
    };
    signalAll(SIGTERM);
    while (Clock::now() < deadline) {
      collectExits();
      if (children().empty()) return;
      std::this_thread::sleep_for(milliseconds(20));
    }
    while (true) {
      signalAll(SIGKILL);
      int status = 0;
      pid_t pid = ::waitpid(-1, &status, 0);
      if (pid < 0 && errno == ECHILD) return;
      if (pid > 0) noteExit(pid, status);
    }
  }

  void stop() {
    startDue_ = false;
    stopDescendants(state_.programPid, programDeadline());
    exitedGroup_ = 0;
    startDue_ = false;
  }

  // The lock and state files are how launchctl finds this agent. A state file removed by hand
  // is written again; a lock file removed is taken again, unless another supervisor of the
  // label holds the new one, which then serves the agent (false: this one must stop).
  bool registryIntact() {
    if (!sameFile(lock_.get(), files_.lock)) {
      auto attempt = tryLock(files_, true);
      if (!attempt || attempt->held) return false;
      lock_ = std::move(attempt->fd);
      recorded_.reset();
    }
    struct stat info {};
    if (::lstat(files_.state.c_str(), &info) != 0) recorded_.reset();
    return true;
  }

  bool record() {
    state_.status = state_.programPid > 0 ? "running" : startDue_ ? "waiting" : "stopped";
    if (recorded_ && sameState(*recorded_, state_)) return true;
    if (!writeAgentState(files_, state_)) return false;
    recorded_ = state_;
    return true;
  }

  static bool sameState(const AgentState& a, const AgentState& b) {
    return a.programPid == b.programPid && a.status == b.status && a.runs == b.runs &&
           a.lastExit == b.lastExit;
  }

  const AgentDescription& description_;
  ProgramPlan plan_;
  AgentFiles files_;
  common::UniqueFd lock_;
  AgentState state_;
  std::optional<AgentState> recorded_;
  common::UniqueFd signals_;
  std::optional<Clock::time_point> lastStart_;
  pid_t exitedGroup_ = 0;
  bool startDue_ = false;
};

void closeRange(int first, int last) {
  if (first <= last) ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0);
}

// Standard streams on /dev/null, "/" as working directory, and no descriptor but `a` and `b`
// (both above 2) left open, so the supervisor holds nothing of whoever started it.
void detach(int a, int b) {
  if (::chdir("/") != 0) ::_exit(1);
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
  Supervisor supervisor(description, plist, files, std::move(lock));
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
