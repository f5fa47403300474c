// install.sh end to end where the user runs systemd: a real `systemd --user` for the test user
// in a private mount namespace, found by launchctl at /run/user/<uid> although the script runs
// in the installer's closed environment.

#include "tests/installation/installation_fixture.h"

namespace installationtest {
namespace {

// The agent's label with systemd's suffix, under which the manager knows it.
const std::string kUnit = kLabel + ".service";

class SystemdInstallation : public InstallationTest {
 protected:
  void SetUp() override {
    std::string reason = testsupport::SystemdUserManager::unavailableReason();
    if (!reason.empty()) {
      skipped_ = true;
      GTEST_SKIP() << reason;
    }
    manager_ = std::make_unique<testsupport::SystemdUserManager>(dir_.home());
    ASSERT_TRUE(manager_->running());
  }

  std::string unitFile() const { return dir_.home() + "/.config/systemd/user/" + kUnit; }

  // Asks the manager directly, so these checks do not rest on launchctl's own report.
  std::string property(const std::string& name) const { return manager_->property(kUnit, name); }

  // The helper's pid as the manager tracks it, once it runs in the unit's cgroup.
  std::optional<pid_t> runningHelper() {
    // atol turns an empty or non-numeric value into 0, which is also what systemd gives for a unit
    // with no main process. Both end as nullopt.
    pid_t main = static_cast<pid_t>(std::atol(property("MainPID").c_str()));
    auto members = manager_->unitProcesses(kUnit);
    if (main <= 0 || std::find(members.begin(), members.end(), main) == members.end()) {
      return std::nullopt;
    }
    return main;
  }
};

TEST_F(SystemdInstallation, TheUsersSystemdRunsTheAgentAndRestartsItAfterRestartSec) {
  ASSERT_EQ(runScript(installArguments()), 0);
  EXPECT_EQ(property("ActiveState"), "active");
  EXPECT_EQ(property("UnitFileState"), "enabled");
  EXPECT_EQ(property("FragmentPath"), unitFile());
  EXPECT_EQ(property("RestartUSec"), "10s");
  std::optional<pid_t> first;
  ASSERT_TRUE(eventually([&] { return (first = runningHelper()).has_value(); }, 10s));
  EXPECT_EQ(agentPid(), first) << "print reports the unit's main pid";
  EXPECT_EQ(agentProcesses(), std::vector<pid_t>{*first});
  EXPECT_FALSE(std::filesystem::exists(dir_.home() + "/.config/autostart/" + kLabel + ".desktop"))
      << "the manager starts the agent at login, not an autostart entry";
  EXPECT_FALSE(
      std::filesystem::exists(dir_.home() + "/.local/state/lumoGauge/launchd/" + kLabel + ".lock"));

  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s))
      << readFile(dir_.events()).value_or("no events.log");
  writeRequest();
  ASSERT_TRUE(eventually(
      [&] {
        auto r = response();
        return r && r->contains("requestId");
      },
      30s));
  ASSERT_TRUE(response()->contains("result")) << response()->dump();

  ::kill(*first, SIGKILL);
  // The manager keeps the exit only until the restart it waits RestartSec for.
  std::string waiting;
  EXPECT_TRUE(eventually(
      [&] {
        waiting = launchctl({"print", service()});
        return waiting.find("\tstate = waiting\n") != std::string::npos;
      },
      10s))
      << waiting;
  EXPECT_NE(waiting.find("\tlast exit = signal 9\n"), std::string::npos) << waiting;
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 2; }, 30s));
  auto starts = helperStarts();
  EXPECT_GE((starts[1] - starts[0] + 86400) % 86400, 9) << "restarted before RestartSec";
  std::optional<pid_t> second;
  ASSERT_TRUE(eventually([&] { return (second = runningHelper()).has_value(); }, 10s));
  EXPECT_NE(second, first);
  EXPECT_EQ(property("NRestarts"), "1");
  EXPECT_NE(launchctl({"print", service()}).find("\trestarts = 1\n"), std::string::npos);

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  EXPECT_FALSE(std::filesystem::exists(unitFile()));
  EXPECT_EQ(property("LoadState"), "not-found");
  EXPECT_FALSE(manager_->hasUnitCgroup(kUnit)) << "processes left in the unit's cgroup";
  expectNothingInstalled();
}

TEST_F(SystemdInstallation, ReinstallLeavesOneAgent) {
  ASSERT_EQ(runScript(installArguments()), 0);
  std::optional<pid_t> first;
  ASSERT_TRUE(eventually([&] { return (first = runningHelper()).has_value(); }, 10s));

  ASSERT_EQ(runScript(installArguments()), 0);
  std::optional<pid_t> second;
  ASSERT_TRUE(eventually([&] { return (second = runningHelper()).has_value(); }, 10s));
  EXPECT_NE(second, first);
  EXPECT_FALSE(testsupport::processAlive(*first));
  EXPECT_EQ(manager_->unitProcesses(kUnit), std::vector<pid_t>{*second});
  EXPECT_EQ(agentProcesses().size(), 1u);

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  EXPECT_FALSE(manager_->hasUnitCgroup(kUnit));
  expectNothingInstalled();
}

#ifdef BUNDLE_EXECUTABLE
// The installer started on a machine where the user's systemd has the unit: it hands over while
// the unit runs (here to no main application, so the hand-over itself fails), and after
// `systemctl --user stop` it says that the installation does not serve instead of "ready".
TEST_F(SystemdInstallation, TheInstallerTellsAStoppedUnitFromARunningOne) {
  ASSERT_EQ(runScript(installArguments()), 0);
  ASSERT_EQ(property("ActiveState"), "active");
  testsupport::makeDirectories(dir_ / "data");

  auto installerSays = [&](const std::string& name) {
    const std::string log = dir_ / (name + ".log");
    auto installer = testsupport::Process::start(
        manager_->inNamespace({BUNDLE_EXECUTABLE}),
        {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
         "QT_QUICK_BACKEND=software", "GSETTINGS_BACKEND=memory", "LANG=zh_CN.UTF-8",
         "XDG_RUNTIME_DIR=/run/user/" + std::to_string(testsupport::runUser().uid),
         "XDG_DATA_DIRS=" + dir_ / "data", "XDG_DATA_HOME=" + dir_ / "data"},
        {.stderrPath = log});
    std::string said;
    EXPECT_TRUE(eventually(
        [&] {
          said = readFile(log).value_or("");
          return said.find("state=failed") != std::string::npos;
        },
        30s))
        << said;
    installer.signal(SIGTERM);
    EXPECT_TRUE(installer.wait(10s).has_value());
    return said;
  };

  EXPECT_NE(installerSays("running").find("event=helper_return state=failed reason=appMissing"),
            std::string::npos);

  ASSERT_EQ(testsupport::runToCompletion(
                manager_->inNamespace({"/usr/bin/systemctl", "--user", "stop", kUnit}),
                {"XDG_RUNTIME_DIR=/run/user/" + std::to_string(testsupport::runUser().uid)}, {},
                false, 30s),
            0);
  ASSERT_EQ(property("ActiveState"), "inactive");
  EXPECT_NE(installerSays("stopped").find("event=helper_return state=failed reason=installFailed"),
            std::string::npos);

  ASSERT_EQ(runScript(uninstallArguments()), 0);
}
#endif

}  // namespace
}  // namespace installationtest
