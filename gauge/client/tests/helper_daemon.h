#pragma once
// A real quota-courier daemon over the fake official program, in a temporary home, for the
// tests of the mailbox's main-application side. Its mailbox is the one the installer hands
// over (below the temporary home), prepared by the helper's own --prepare-installation, so
// clients started with that HOME find it, and its installation, by default.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace gaugetest {

struct DaemonSettings {
  std::string scenario = "ok";        // FAKE_CLAUDE_SCENARIO
  std::string report;                 // FAKE_CLAUDE_REPORT, when not empty
  std::optional<std::string> config;  // .claude.json; the fake's sample when absent
  std::string claudeBin = FAKE_CLAUDE;
  bool start = true;  // false: installed, but no helper runs
};

class HelperDaemon {
 public:
  explicit HelperDaemon(DaemonSettings settings = {});
  /// Stops the daemon (SIGTERM) and checks that no fake program outlived it.
  ~HelperDaemon();
  HelperDaemon(const HelperDaemon&) = delete;
  HelperDaemon& operator=(const HelperDaemon&) = delete;

  std::string home() const { return dir_.home(); }
  std::string mailbox() const { return dir_.mailbox(); }
  std::string path(const std::string& relative) const { return dir_ / relative; }
  /// HOME and PATH for a client process.
  std::vector<std::string> clientEnvironment() const;
  /// Removes what an uninstall removes of the installation's files that the mailbox client
  /// reads: the manifest and the agent description. The mailbox and its answers stay.
  void uninstall() const;

  /// How many probes the daemon has started (its refresh_started events).
  int probes() const;
  /// Waits (bounded) until the daemon logged helper_started.
  bool waitUntilStarted() const;

 private:
  std::vector<pid_t> fakePids() const;

  testsupport::TestHome dir_{"gauge-daemon"};
  std::optional<testsupport::Process> daemon_;
};

/// While it lives, files the calling thread creates belong to the run user and its access
/// checks are that user's (setfsuid), so an in-process client can share the mailbox of a
/// daemon running as nobody. A no-op when the test is not root.
class FilesAsRunUser {
 public:
  FilesAsRunUser();
  ~FilesAsRunUser();
  FilesAsRunUser(const FilesAsRunUser&) = delete;
  FilesAsRunUser& operator=(const FilesAsRunUser&) = delete;
};

}  // namespace gaugetest
