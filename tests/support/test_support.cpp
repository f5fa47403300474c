/*
 * Gives tests their shared tools: an unprivileged user to run things as, temporary files that user
 * can own, child processes that end with their owner, and lookups in /proc. File helpers report
 * trouble as non-fatal test failures and carry on. A Process leads its own process group, and its
 * pid_ and reaped_ together decide whether a signal may still be sent. Under root, files are
 * handed to the run user and commands are wrapped in setpriv; otherwise both steps do nothing.
 */
#include "tests/support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/spawn.h"
#include "common/unique_fd.h"

namespace testsupport {

bool testIsRoot() {
  return ::geteuid() == 0;
}

const RunUser& runUser() {
  // Settled once on first use, so a later change of the effective uid has no influence.
  static const RunUser user =
      testIsRoot() ? RunUser{65534, 65534, true} : RunUser{::geteuid(), ::getegid(), false};
  return user;
}

// setpriv replaces itself with the command, so the spawned pid is the command's own.
// --clear-groups drops root's supplementary groups, which would otherwise still grant access.
std::vector<std::string> asRunUser(std::vector<std::string> argv) {
  if (!runUser().switched) return argv;
  std::vector<std::string> wrapped = {
      "/usr/bin/setpriv", "--reuid=" + std::to_string(runUser().uid),
      "--regid=" + std::to_string(runUser().gid), "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Passes no --claude, so the view's claude is the one that cannot be run. The helper does no PATH
// search, so argv must start with a path.
std::vector<std::string> onPrivateMachine(const std::string& scratch,
                                          std::vector<std::string> argv) {
  std::vector<std::string> wrapped = {LUMO_PRIVATE_MACHINE, scratch, "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

void giveToRunUser(const std::string& path) {
  if (runUser().switched && ::lchown(path.c_str(), runUser().uid, runUser().gid) != 0) {
    ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
  }
}

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path_ = pattern;
  ::chmod(path_.c_str(), 0700);
  giveToRunUser(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

// Unlike writeFile, leaves the owner and mode as the system sets them for the calling process.
void writeOwnFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// Changes the owner even when no user switch is in effect, so it adds a failure for a caller
// without the right to do so. A symbolic link is changed itself, not its target.
void giveAway(const std::string& path) {
  if (::lchown(path.c_str(), 65534, 65534) != 0) {
    ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
  }
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

// lstat reports on a link itself, and the mask keeps the setuid, setgid and sticky bits along with
// the nine permission bits.
mode_t permissions(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A dangling symbolic link counts as existing, since it is not followed.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void makeDirectories(const std::string& path) {
  std::filesystem::path current;
  for (const auto& part : std::filesystem::path(path)) {
    current /= part;
    // For "/a/b" this tries "/", "/a" and "/a/b". Only directories made here change owner; those
    // already present fail in mkdir and are left alone.
    if (::mkdir(current.c_str(), 0700) == 0) giveToRunUser(current.string());
  }
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
  ::chmod(path.c_str(), mode);
  giveToRunUser(path);
}

std::optional<std::string> readFile(const std::string& path) {
  // Plain reads: a /proc file of a process that exits meanwhile fails with ESRCH, which a
  // stream may turn into an exception; here it is simply no content.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    // Reads up to end of file and does not ask for a size first, as /proc files report a size of
    // 0. An empty file gives an empty string, a failed read gives nothing.
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

Process Process::start(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, const Streams& streams) {
  common::SpawnPlan plan;
  plan.open(0, streams.stdinPath, O_RDONLY);
  // Appending lets stdout and stderr share one file without overwriting each other.
  plan.open(1, streams.stdoutPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
  plan.open(2, streams.stderrPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
  plan.closeFrom(3);
  if (!streams.workingDirectory.empty()) plan.chdir(streams.workingDirectory);
  // Makes the child's pid a group id too, which killAndReap needs to reach its descendants.
  plan.newProcessGroup();
  plan.defaultSignals();
  auto pid = plan.spawn(argv.at(0), argv, environment);
  if (!pid) {
    ADD_FAILURE() << "spawn " << argv.at(0) << ": " << std::strerror(pid.error());
    return Process(-1);
  }
  for (const auto* path : {&streams.stdoutPath, &streams.stderrPath}) {
    // Under root, a chown here would change the owner of the machine's /dev/null device.
    if (*path != "/dev/null") giveToRunUser(*path);
  }
  return Process(*pid);
}

Process Process::startAsRunUser(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                const Streams& streams) {
  return start(asRunUser(argv), environment, streams);
}

// The source is left with pid -1, so its destructor does not kill the process that has moved.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    killAndReap();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = other.reaped_;
  }
  return *this;
}

Process::~Process() {
  killAndReap();
}

void Process::killAndReap() {
  // Negated below, 0 would address our own process group and -1 would address pid 1.
  if (pid_ <= 0) return;
  // Only while the leader is unreaped does its pid still name our group: once it is reaped, a
  // busy machine may have given the number to another test's new process group.
  if (!reaped_) {
    ::kill(-pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

// Polls every 5 ms and checks at least once, even with a zero timeout. Returns the raw wait
// status, for exitCode to decode. After a timeout the process keeps running and can be waited for
// again; after a success it is reaped, and a further wait finds no child.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return status;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Reaches the leader only, not its group, and does nothing once it is reaped because the pid may
// belong to another process by then.
void Process::signal(int signal) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

int exitCode(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

int runToCompletion(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const Process::Streams& streams,
                    bool asUser, std::chrono::milliseconds timeout) {
  Process process = asUser ? Process::startAsRunUser(argv, environment, streams)
                           : Process::start(argv, environment, streams);
  if (!process.valid()) return -1;
  auto status = process.wait(timeout);
  // -1 stands for a failed spawn, a timeout or death by a signal alike. After a timeout, leaving
  // this scope kills the whole process group.
  return status ? exitCode(*status) : -1;
}

namespace {

std::optional<std::string> procFile(pid_t pid, const char* name) {
  return readFile("/proc/" + std::to_string(pid) + "/" + name);
}

bool isZombie(pid_t pid) {
  auto stat = procFile(pid, "stat");
  if (!stat) return true;
  // The command name sits in parentheses and may itself contain ")", so the last one counts: in
  // "42 (a) b) Z 1" the state is two characters after it.
  auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z';
}

}  // namespace

bool processAlive(pid_t pid) {
  // Signal 0 also succeeds for a zombie, hence the second check.
  return ::kill(pid, 0) == 0 && !isZombie(pid);
}

// Guards against a reused pid: kills only if the process's environment holds the exact entry.
// Entries are separated by NUL and compared whole, so "A=1" does not match "A=12".
void killIfStillOurs(pid_t pid, const std::string& environmentEntry) {
  auto environment = procFile(pid, "environ");
  if (!environment) return;
  std::string_view entries(*environment);
  while (!entries.empty()) {
    auto end = entries.find('\0');
    if (entries.substr(0, end) == environmentEntry) {
      ::kill(pid, SIGKILL);
      return;
    }
    if (end == std::string_view::npos) return;
    entries.remove_prefix(end + 1);
  }
}

std::vector<pid_t> processesMatching(const std::string& needle) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips names that are not wholly numeric, such as "self", and this process, whose own command
    // line might contain the needle.
    if (*end != '\0' || pid <= 0 || pid == ::getpid()) continue;
    auto cmdline = procFile(static_cast<pid_t>(pid), "cmdline");
    // Arguments in cmdline are separated by NUL, so a needle with a space does not match across
    // two arguments.
    if (cmdline && cmdline->find(needle) != std::string::npos &&
        !isZombie(static_cast<pid_t>(pid))) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  return found;
}

}  // namespace testsupport
