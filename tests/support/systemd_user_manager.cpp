#include "tests/support/systemd_user_manager.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/launchd/process_identity.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

const char* const kSystemd = "/lib/systemd/systemd";
const char* const kSystemctl = "/usr/bin/systemctl";
const char* const kUnshare = "/usr/bin/unshare";
const char* const kNsenter = "/usr/bin/nsenter";

// The cgroup v2 hierarchy: the whole of /sys/fs/cgroup, or its "unified" part on a hybrid
// machine.
std::string cgroupRoot() {
  if (std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) return "/sys/fs/cgroup";
  if (std::filesystem::exists("/sys/fs/cgroup/unified/cgroup.controllers")) {
    return "/sys/fs/cgroup/unified";
  }
  return "";
}

// This process's own cgroup v2 directory ("0::<path>" in /proc/self/cgroup).
std::string ownCgroup() {
  std::string root = cgroupRoot();
  if (root.empty()) return "";
  std::string table = readFile("/proc/self/cgroup").value_or("");
  auto at = table.find("0::");
  if (at == std::string::npos) return "";
  // For "0::/init.scope\n" the newline is at 14, so the 11 characters "/init.scope" are taken. The
  // root path "/" is dropped below to keep the result free of a trailing slash.
  std::string path = table.substr(at + 3, table.find('\n', at) - at - 3);
  return root + (path == "/" ? "" : path);
}

// The pid tells concurrent test processes apart and the counter tells instances within one process
// apart: the third in process 4242 is "lumo-systemd-user.4242.3".
std::string uniqueCgroupName() {
  static std::atomic<int> count{0};
  return "lumo-systemd-user." + std::to_string(::getpid()) + "." + std::to_string(++count);
}

std::vector<pid_t> pidsIn(const std::string& cgroupDirectory) {
  std::vector<pid_t> pids;
  std::string text = readFile(cgroupDirectory + "/cgroup.procs").value_or("");
  const char* at = text.c_str();
  char* end = nullptr;
  // strtol skips the newlines between pids, and leaves end equal to at once no digits remain. An
  // unreadable file reads as empty text and so gives no pids.
  for (long pid = std::strtol(at, &end, 10); end != at; pid = std::strtol(at, &end, 10)) {
    pids.push_back(static_cast<pid_t>(pid));
    at = end;
  }
  return pids;
}

// Every cgroup below `top`, parents before their children. One that goes while it is read (the
// manager removes a stopped unit's) is skipped, where a recursive_directory_iterator would stop
// or throw.
std::vector<std::filesystem::path> cgroupsBelow(const std::filesystem::path& top) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  std::filesystem::directory_iterator entries(top, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (!entries->is_directory(error)) continue;
    found.push_back(entries->path());
    auto below = cgroupsBelow(entries->path());
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

// The kernel's "populated" flag covers the whole subtree, so processes in nested unit cgroups
// count too. A cgroup whose events cannot be read counts as not populated.
bool populated(const std::string& cgroupDirectory) {
  auto events = readFile(cgroupDirectory + "/cgroup.events");
  return events && events->find("populated 1") != std::string::npos;
}

// Inside single quotes only the quote itself is special: it closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string SystemdUserManager::unavailableReason() {
  if (!testIsRoot()) {
    return "a private systemd --user needs root (a mount namespace and a cgroup for the user)";
  }
  for (const char* program : {kSystemd, kSystemctl, kUnshare, kNsenter}) {
    if (::access(program, X_OK) != 0) return std::string(program) + " is missing";
  }
  std::string parent = ownCgroup();
  if (parent.empty() || ::access(parent.c_str(), W_OK) != 0) return "no writable cgroup v2";
  return "";
}

SystemdUserManager::SystemdUserManager(const std::string& home, const std::string& configHome) {
  const RunUser& user = runUser();
  std::string uid = std::to_string(user.uid);
  std::string gid = std::to_string(user.gid);
  cgroup_ = ownCgroup() + "/" + uniqueCgroupName();
  if (::mkdir(cgroup_.c_str(), 0755) != 0) {
    ADD_FAILURE() << "mkdir " << cgroup_ << ": " << std::strerror(errno);
    cgroup_.clear();
    return;
  }
  // A delegated cgroup: the manager creates its slices below it as the user.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cgroup_)) {
    ::chown(entry.path().c_str(), user.uid, user.gid);
  }
  ::chown(cgroup_.c_str(), user.uid, user.gid);

  std::string runtime = "/run/user/" + uid;
  std::string script =
      "set -e\n"
      "mount -t tmpfs -o mode=0755 tmpfs /run\n"
      "mkdir -p /run/systemd/system /run/user\n"
      "mkdir -m 0700 " +
      runtime +
      "\n"
      "chown " +
      uid + ":" + gid + " " + runtime +
      "\n"
      "echo $$ > " +
      shellQuoted(cgroup_ + "/cgroup.procs") +
      "\n"
      "exec /usr/bin/setpriv --reuid=" +
      uid + " --regid=" + gid + " --clear-groups -- " + kSystemd + " --user\n";
  std::vector<std::string> environment = {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                          "PATH=/usr/bin:/bin"};
  if (!configHome.empty()) environment.push_back("XDG_CONFIG_HOME=" + configHome);
  manager_ =
      Process::start({kUnshare, "--mount", "--propagation", "private", "/bin/sh", "-c", script},
                     environment, {.stderrPath = scratch_ / "manager.log"});
  if (!manager_->valid()) return;

  std::string answer;
  running_ = eventually(
      [&] {
        std::string out = scratch_ / "is-system-running";
        std::filesystem::remove(out);
        runToCompletion(inNamespace({kSystemctl, "--user", "is-system-running"}),
                        {"XDG_RUNTIME_DIR=" + runtime}, {.stdoutPath = out}, false, 10s);
        answer = readFile(out).value_or("");
        return answer == "running\n" || answer == "degraded\n";
      },
      60s);
  if (!running_) {
    ADD_FAILURE() << "systemd --user did not come up (" << answer
                  << "): " << readFile(scratch_ / "manager.log").value_or("");
  }
}

SystemdUserManager::~SystemdUserManager() {
  if (manager_ && manager_->valid()) {
    // The manager stops its units on SIGTERM before it exits.
    manager_->signal(SIGTERM);
    if (!manager_->wait(30s)) ADD_FAILURE() << "systemd --user did not stop";
  }
  // Kills the manager if the wait above timed out; this must come before the cgroup is removed.
  manager_.reset();
  removeCgroup();
}

void SystemdUserManager::removeCgroup() {
  if (cgroup_.empty()) return;
  // Whatever the manager left behind: cgroup.kill takes the whole subtree at once.
  if (populated(cgroup_)) {
    ADD_FAILURE() << "processes left in " << cgroup_;
    std::string kill = cgroup_ + "/cgroup.kill";
    if (FILE* file = std::fopen(kill.c_str(), "we")) {
      std::fputs("1", file);
      std::fclose(file);
    }
    EXPECT_TRUE(eventually([&] { return !populated(cgroup_); }, 10s)) << cgroup_;
  }
  // A cgroup goes only after its children.
  auto directories = cgroupsBelow(cgroup_);
  std::for_each(directories.rbegin(), directories.rend(),
                [](const auto& directory) { ::rmdir(directory.c_str()); });
  if (::rmdir(cgroup_.c_str()) != 0) ADD_FAILURE() << "cannot remove " << cgroup_;
}

void SystemdUserManager::kill() {
  if (!manager_ || !manager_->valid()) return;
  manager_->signal(SIGKILL);
  if (!manager_->wait(10s)) ADD_FAILURE() << "systemd --user outlived SIGKILL";
  manager_.reset();
}

pid_t SystemdUserManager::processLeftInNamespace() const {
  // Whatever the manager left in its cgroup keeps its mount namespace: the oldest such process,
  // an agent, rather than a helper of the manager's that may end before nsenter opens it.
  std::optional<launchd::ProcessIdentity> oldest;
  for (const auto& cgroup : cgroupsBelow(cgroup_)) {
    for (pid_t pid : pidsIn(cgroup)) {
      const auto running = launchd::identify(pid);
      if (running && (!oldest || running->startTime < oldest->startTime)) oldest = running;
    }
  }
  return oldest ? oldest->pid : 0;
}

void SystemdUserManager::signal(int signal) {
  if (manager_ && manager_->valid()) manager_->signal(signal);
}

std::vector<std::string> SystemdUserManager::inNamespace(
    const std::vector<std::string>& argv) const {
  pid_t target = manager_ ? manager_->pid() : processLeftInNamespace();
  std::vector<std::string> wrapped = {kNsenter, "--target", std::to_string(target), "--mount",
                                      "--"};
  auto user = asRunUser(argv);
  wrapped.insert(wrapped.end(), user.begin(), user.end());
  return wrapped;
}

std::string SystemdUserManager::property(const std::string& unit, const std::string& name) const {
  static std::atomic<int> calls{0};
  // A file name per call keeps appended output of different queries apart.
  std::string out = scratch_ / ("property." + std::to_string(++calls));
  runToCompletion(inNamespace({kSystemctl, "--user", "show", "-p", name, "--value", unit}),
                  {"XDG_RUNTIME_DIR=/run/user/" + std::to_string(runUser().uid)},
                  {.stdoutPath = out}, false, 10s);
  std::string value = readFile(out).value_or("");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string SystemdUserManager::unitCgroup(const std::string& unit) const {
  for (const auto& cgroup : cgroupsBelow(cgroup_)) {
    if (cgroup.filename() == unit) return cgroup;
  }
  return "";
}

std::vector<pid_t> SystemdUserManager::unitProcesses(const std::string& unit) const {
  std::string directory = unitCgroup(unit);
  return directory.empty() ? std::vector<pid_t>() : pidsIn(directory);
}

bool SystemdUserManager::hasUnitCgroup(const std::string& unit) const {
  return !unitCgroup(unit).empty();
}

}  // namespace testsupport
