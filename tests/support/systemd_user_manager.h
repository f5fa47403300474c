#pragma once
// A real `systemd --user` for the run user, private to one test: a mount namespace of its own
// (where /run/systemd/system says "booted with systemd" and /run/user/<uid> is the user's
// runtime directory) and a cgroup of its own, both named after this process and an instance
// count, so tests and builds running side by side never meet. Needs root; nothing it started
// outlives it and its cgroups are removed.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testsupport {

class SystemdUserManager {
 public:
  /// Empty when a manager can be started here, else the reason it cannot (for GTEST_SKIP).
  static std::string unavailableReason();

  /// Starts the manager with HOME `home` (a directory of the run user) and, when given,
  /// XDG_CONFIG_HOME `configHome`, and waits until it runs; adds a failure and leaves running()
  /// false when it does not.
  explicit SystemdUserManager(const std::string& home, const std::string& configHome = "");
  /// Stops the manager, kills what is left in its cgroup and removes the cgroup.
  ~SystemdUserManager();
  SystemdUserManager(const SystemdUserManager&) = delete;
  SystemdUserManager& operator=(const SystemdUserManager&) = delete;

  bool running() const { return running_; }

  /// Kills the manager with SIGKILL, as a crash would: its units' processes stay in their
  /// cgroups. inNamespace then enters the mount namespace through one of them.
  void kill();

  /// Stops (SIGSTOP) or resumes (SIGCONT) the manager.
  void signal(int signal);

  /// `argv` prefixed so that it runs in the manager's mount namespace as the run user.
  std::vector<std::string> inNamespace(const std::vector<std::string>& argv) const;

  /// A property of `unit` as `systemctl --user show -p` prints it (the value alone).
  std::string property(const std::string& unit, const std::string& name) const;

  /// The pids in the cgroup of `unit` (empty when it has none).
  std::vector<pid_t> unitProcesses(const std::string& unit) const;

  /// Whether the cgroup of `unit` exists below the manager's.
  bool hasUnitCgroup(const std::string& unit) const;

 private:
  std::string unitCgroup(const std::string& unit) const;
  void removeCgroup();
  pid_t processLeftInNamespace() const;

  std::string cgroup_;
  TempDir scratch_{"systemd-user"};
  std::optional<Process> manager_;
  bool running_ = false;
};

}  // namespace testsupport
