#pragma once
// Process-level test harness. The helper refuses root and CI runs as root, so binaries under
// test run as an unprivileged user (nobody) when the test is root, in directories that user
// owns, with a temporary HOME. Nothing a test starts outlives it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

/// The user binaries under test run as: nobody (65534) when the test runs as root, else the
/// test's own user.
struct RunUser {
  uid_t uid;
  gid_t gid;
  bool switched;  // true when the test is root and the binary runs as someone else
};
const RunUser& runUser();

/// `argv` prefixed so that it runs on a private view of the machine (tests/support's
/// private-machine): the machine-wide directories discovery searches hold no `claude` that can
/// run, no user's service manager is found at /run/user and no journal is reached, so logs go
/// to standard error. `scratch` is an empty directory the view mounts its layers over. Put it
/// before asRunUser's prefix: the view is made with the test's own rights.
std::vector<std::string> onPrivateMachine(const std::string& scratch,
                                          std::vector<std::string> argv);

/// True when the test process is root (root-only cases run only then).
bool testIsRoot();

/// `argv` prefixed so that it runs as runUser(): setpriv when root, unchanged otherwise.
std::vector<std::string> asRunUser(std::vector<std::string> argv);

/// A fresh directory (mode 0700, owned by runUser()) removed with everything in it when the
/// object goes, even after a failed assertion.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "lumo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + relative.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

/// Creates `path` and its missing parents as directories owned by runUser(), mode 0700.
void makeDirectories(const std::string& path);
/// Writes `content` to `path` (replacing it), owned by runUser(), with `mode`.
void writeFile(const std::string& path, const std::string& content, mode_t mode = 0600);
/// Writes `content` to `path` (replacing it) owned by the test's own user, for code under test
/// that runs in-process and reads only its own user's files.
void writeOwnFile(const std::string& path, const std::string& content);
/// Gives `path` (not followed) to nobody, so that it belongs to someone else (root only).
void giveAway(const std::string& path);
/// The whole file, or absent when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
/// chown to runUser(); no-op when not switched.
void giveToRunUser(const std::string& path);
/// The names in `directory`, sorted.
std::vector<std::string> entries(const std::string& directory);
/// The permission bits of `path` (not followed when it is a link).
mode_t permissions(const std::string& path);
/// Something, a dangling link included, exists at `path`.
bool exists(const std::string& path);

/// A started process in its own process group. Unless the test already reaped it, the
/// destructor kills the group with SIGKILL and reaps the process, so nothing outlives the test.
class Process {
 public:
  struct Streams {
    std::string stdinPath = "/dev/null";
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";  // appended to, created 0600 and given to runUser()
    std::string workingDirectory;          // empty: inherited
  };

  /// Spawns argv[0] (no PATH search) with exactly `environment` ("NAME=value"). Aborts the
  /// test (ADD_FAILURE) and yields an invalid process when spawning fails.
  static Process start(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, const Streams& streams);
  /// Convenience: asRunUser(argv) with stdout and stderr discarded or sent to the given files.
  static Process startAsRunUser(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment,
                                const Streams& streams);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  /// Waits up to `timeout` for the process to end; its wait status, or absent on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  /// Sends `signal` to the process (not its group).
  void signal(int signal);

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  void killAndReap();
  pid_t pid_ = -1;
  bool reaped_ = false;
};

/// Runs argv to completion (as runUser when asked) and returns its exit code, or -1 when it
/// did not exit normally within `timeout`.
int runToCompletion(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const Process::Streams& streams,
                    bool asUser = true,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

/// Exit code of a wait status, or -1 when the process did not exit normally.
int exitCode(int waitStatus);

/// Whether some process other than zombies has `pid` (kill(pid, 0) succeeds and it is not a
/// zombie).
bool processAlive(pid_t pid);

/// Sends SIGKILL to `pid` only when that process still has `environmentEntry` ("NAME=value")
/// in its environment: a recorded pid may by now belong to another test's process.
void killIfStillOurs(pid_t pid, const std::string& environmentEntry);

/// Processes whose command line contains `needle` (read from /proc), excluding zombies.
std::vector<pid_t> processesMatching(const std::string& needle);

/// Polls `condition` every 10 ms until it holds or `timeout` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testsupport

#include <thread>

template <typename Condition>
bool testsupport::eventually(Condition condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}
