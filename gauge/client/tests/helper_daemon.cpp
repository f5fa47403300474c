#include "gauge/client/tests/helper_daemon.h"

#include <signal.h>
#include <sys/fsuid.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "common/installation/installation_layout.h"
#include "common/installation/installed_files.h"
#include "common/paths.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"

namespace gaugetest {

using namespace std::chrono_literals;

HelperDaemon::HelperDaemon(DaemonSettings settings) {
  testsupport::makeDirectories(mailbox());  // as the installer's preparation leaves it
  testsupport::makeDirectories(dir_.agentDirectory());
  testsupport::writeFile(dir_.config(),
                         settings.config.value_or(std::string(fakeclaude::kSampleConfig)));
  // The manifest and the agent description, as the install script has the helper write them.
  EXPECT_EQ(testsupport::runToCompletion(
                {QUOTA_COURIER, "--prepare-installation", "--mailbox", mailbox(), "--claude-bin",
                 settings.claudeBin, "--config-file", home() + "/.claude.json",
                 "--helper-executable", QUOTA_COURIER, "--launch-agent-plist",
                 installation::agentDescriptionPath(home()), "--log-directory", path("logs")},
                {"HOME=" + home(), "PATH=/usr/bin:/bin"}, {.stderrPath = path("prepare.log")}),
            0)
      << testsupport::readFile(path("prepare.log")).value_or("");
  if (!settings.start) return;
  std::vector<std::string> environment = {"HOME=" + home(), "PATH=/usr/bin:/bin",
                                          "FAKE_CLAUDE_PIDFILE=" + path("pids"),
                                          "FAKE_CLAUDE_SCENARIO=" + settings.scenario};
  if (!settings.report.empty()) environment.push_back("FAKE_CLAUDE_REPORT=" + settings.report);
  testsupport::Process::Streams streams;
  streams.stderrPath = path("events.log");
  streams.workingDirectory = dir_.path();
  daemon_.emplace(
      testsupport::Process::startAsRunUser({QUOTA_COURIER, "--mailbox", mailbox(), "--claude-bin",
                                            settings.claudeBin, "--config-file", dir_.config()},
                                           environment, streams));
}

HelperDaemon::~HelperDaemon() {
  if (!daemon_) return;
  daemon_->signal(SIGTERM);
  EXPECT_TRUE(daemon_->wait(40s)) << "the helper did not stop";
  daemon_.reset();
  // Read only after the helper has ended, so the list can no longer grow through it; each pid gets
  // its own bounded wait to disappear.
  for (pid_t pid : fakePids()) {
    EXPECT_TRUE(testsupport::eventually([pid] { return !testsupport::processAlive(pid); }))
        << "fake official program " << pid << " outlived the helper";
  }
}

std::vector<std::string> HelperDaemon::clientEnvironment() const {
  return {"HOME=" + home(), "PATH=/usr/bin:/bin"};
}

void HelperDaemon::uninstall() const {
  std::filesystem::remove(installation::manifestPath(mailbox()));
  std::filesystem::remove(installation::agentDescriptionPath(home()));
}

int HelperDaemon::probes() const {
  std::istringstream in(testsupport::readFile(path("events.log")).value_or(""));
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    // The spaces on both sides match the whole field, so a longer event name that begins the same
    // is not counted.
    if (line.find(" event=refresh_started ") != std::string::npos) ++count;
  }
  return count;
}

bool HelperDaemon::waitUntilStarted() const {
  return testsupport::eventually(
      [&] {
        // A log that is not there yet reads as empty text, so the poll simply tries again.
        return testsupport::readFile(path("events.log"))
                   .value_or("")
                   .find("event=helper_started") != std::string::npos;
      },
      20s);
}

std::vector<pid_t> HelperDaemon::fakePids() const {
  std::vector<pid_t> pids;
  std::istringstream in(testsupport::readFile(path("pids")).value_or(""));
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

FilesAsRunUser::FilesAsRunUser() {
  // Both ends make the same test, so the destructor goes back to id 0 only if the ids were changed
  // here. The ids belong to the calling thread, so the object must be destroyed on the thread that
  // created it.
  if (!testsupport::runUser().switched) return;
  ::setfsgid(testsupport::runUser().gid);
  ::setfsuid(testsupport::runUser().uid);
}

FilesAsRunUser::~FilesAsRunUser() {
  if (!testsupport::runUser().switched) return;
  ::setfsuid(0);
  ::setfsgid(0);
}

}  // namespace gaugetest
