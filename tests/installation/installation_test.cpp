// install.sh end to end where no user systemd runs: the agent is kept by our own supervisor.

#include <sys/wait.h>

#include "tests/installation/installation_fixture.h"
#include "tests/support/case_name.h"

namespace installationtest {
namespace {

// The script and launchctl run where no user's own systemd is found (asUser), so the agent goes
// to our own supervisor even on a machine whose test user runs one, and that user's real
// agents are never touched.
using SupervisedInstallation = InstallationTest;

TEST_F(SupervisedInstallation, InstallsARunningAgentThatAnswersAndUninstallRemovesIt) {
  ASSERT_EQ(runScript(installArguments()), 0);

  expectInstalledCopy(installedHelper(), resources() + "/Native/quota-courier");
  expectInstalledCopy(installedLaunchctl(), resources() + "/Native/launchctl");
  auto manifest = readFile(dir_.mailbox() + "/manifest.json");
  EXPECT_EQ(manifest,
            R"({"configPath":")" + dir_.config() + R"(","provider":"claude","schemaVersion":1})");
  expectAgentDescription();

  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s))
      << readFile(dir_.events()).value_or("no events.log");
  ASSERT_EQ(agentProcesses().size(), 1u);

  writeRequest();
  ASSERT_TRUE(eventually(
      [&] {
        auto r = response();
        return r && r->contains("requestId");
      },
      30s));
  auto answer = response();
  EXPECT_EQ(answer->value("requestId", ""), kRequestId);
  ASSERT_TRUE(answer->contains("result")) << answer->dump();

  // Killed soon after its start, the agent comes back, but not before its throttle allows.
  auto first = agentPid();
  ASSERT_TRUE(first);
  ::kill(*first, SIGKILL);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 2; }, 30s));
  auto starts = helperStarts();
  EXPECT_GE((starts[1] - starts[0] + 86400) % 86400, 9) << "restarted before its throttle";
  EXPECT_TRUE(eventually([&] { return agentProcesses().size() == 1; }));
  EXPECT_NE(agentPid(), first);

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
  // The official program's configuration is left as it was found, apart from the usage
  // cache the program itself refreshed.
  EXPECT_TRUE(std::filesystem::exists(dir_.config()));
}

// The second install runs with no uninstall in between, so the script itself has to stop the old
// agent.
TEST_F(SupervisedInstallation, SecondInstallReplacesTheFirstAgent) {
  ASSERT_EQ(runScript(installArguments()), 0);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s));
  auto first = agentPid();
  ASSERT_TRUE(first);

  ASSERT_EQ(runScript(installArguments()), 0);
  // The log survives a reinstall, so the new agent's start is the second line and not the first.
  EXPECT_TRUE(eventually([&] { return helperStarts().size() == 2; }, 10s));
  // Checked once, without polling: the old agent must already be gone when the new one has logged
  // its start.
  EXPECT_FALSE(testsupport::processAlive(*first));
  EXPECT_TRUE(eventually([&] { return agentProcesses().size() == 1; }));
  // The supervisor runs from the installed launchctl, so its path finds supervisors. Two matches
  // would mean that the first install's supervisor had stayed.
  EXPECT_EQ(testsupport::processesMatching(installedLaunchctl()).size(), 1u)
      << "one supervisor for the one agent";

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
}

// Uninstall must be repeatable: with no agent, files or record to remove it still exits with 0.
TEST_F(SupervisedInstallation, UninstallWithNothingInstalledSucceeds) {
  EXPECT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
}

// Works on a report already in hand, so two fields can be read from the same moment. From
// "\tsupervisor = 41\n\tpid = 42" the field "supervisor" gives 41 and "pid" gives 42. The field
// name goes into the pattern as it is, so it must hold no regex characters.
std::optional<pid_t> reportedPid(const std::string& report, const std::string& field) {
  std::smatch match;
  if (!std::regex_search(report, match, std::regex("\t" + field + " = ([0-9]+)"))) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(match[1]));
}

TEST_F(SupervisedInstallation, KilledSupervisorTakesItsAgentAndReinstallLeavesOne) {
  ASSERT_EQ(runScript(installArguments()), 0);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s));
  std::string report = launchctl({"print", service()});
  auto supervisor = reportedPid(report, "supervisor");
  auto agent = reportedPid(report, "pid");
  ASSERT_TRUE(supervisor && agent) << report;

  // As the OOM killer would.
  ::kill(*supervisor, SIGKILL);
  EXPECT_TRUE(eventually([&] { return !testsupport::processAlive(*agent); }, 10s))
      << "the agent outlived its supervisor";
  EXPECT_EQ(runLaunchctl({"print", service()}).status, 3);

  ASSERT_EQ(runScript(installArguments()), 0);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 2; }, 10s));
  writeRequest();
  ASSERT_TRUE(eventually(
      [&] {
        auto r = response();
        return r && r->contains("result");
      },
      30s));
  EXPECT_EQ(agentProcesses().size(), 1u);
  EXPECT_EQ(readFile(dir_.events()).value_or("").find("helper_already_running"), std::string::npos)
      << readFile(dir_.events()).value_or("");

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
}

TEST_F(SupervisedInstallation, ALoginSessionWithOtherXdgDirectoriesFindsTheSameAgent) {
  ASSERT_EQ(runScript(installArguments()), 0);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s));
  auto agent = agentPid();
  ASSERT_TRUE(agent);

  // What the autostart entry runs at the next login, in the session's environment.
  std::vector<std::string> session = {"XDG_STATE_HOME=" + (dir_ / "session-state"),
                                      "XDG_CONFIG_HOME=" + (dir_ / "session-config"),
                                      "XDG_RUNTIME_DIR=" + (dir_ / "session-runtime")};
  EXPECT_EQ(runLaunchctl({"bootstrap", "gui/" + std::to_string(testsupport::runUser().uid),
                          dir_.agentDescription()},
                         session)
                .status,
            37);
  EXPECT_EQ(reportedPid(runLaunchctl({"print", service()}, session).out, "pid"), agent);
  EXPECT_EQ(agentProcesses().size(), 1u);

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
}

TEST_F(SupervisedInstallation, AnAutostartDirectoryLinkedToTheUsersOwnIsAccepted) {
  std::string linked = dir_.home() + "/dotfiles/autostart";
  testsupport::makeDirectories(linked);
  testsupport::makeDirectories(dir_.home() + "/.config");
  std::filesystem::create_directory_symlink(linked, dir_.home() + "/.config/autostart");
  testsupport::giveToRunUser(dir_.home() + "/.config/autostart");

  ASSERT_EQ(runScript(installArguments()), 0);
  EXPECT_TRUE(std::filesystem::exists(linked + "/" + kLabel + ".desktop"));
  ASSERT_EQ(runScript(uninstallArguments()), 0);
  EXPECT_FALSE(std::filesystem::exists(linked + "/" + kLabel + ".desktop"));
  expectNothingInstalled();
}

// A state file whose supervisor is gone: left by a supervisor that died (its program may still
// run), or from before a reboot or a crash (its pids now belong to someone else).
struct RecordedProgramCase {
  std::string name;
  // False records a start time one tick off, which stands for a pid that has since passed to
  // another process.
  bool sameStartTime;
  // False records a made-up boot id in place of the machine's current one.
  bool sameBoot;
  bool stillOurs;  // the record names the running process: it is the agent, to be stopped
};

void PrintTo(const RecordedProgramCase& row, std::ostream* out) {
  *out << row.name;
}

// The record holds only when both the start time and the boot match. Start times count from boot,
// so an equal value from an earlier boot, as in the second row, does not identify the process.
const RecordedProgramCase kRecordedPrograms[] = {
    {.name = "pid_reused_in_this_boot",
     .sameStartTime = false,
     .sameBoot = true,
     .stillOurs = false},
    {.name = "pid_from_an_earlier_boot",
     .sameStartTime = true,
     .sameBoot = false,
     .stillOurs = false},
    {.name = "left_by_a_supervisor_that_died",
     .sameStartTime = true,
     .sameBoot = true,
     .stillOurs = true},
};

class RecordedProgram : public SupervisedInstallation,
                        public testing::WithParamInterface<RecordedProgramCase> {
 protected:
  // Field 22 of our own child's stat: its start time in clock ticks.
  static unsigned long long startTime(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The command name in parentheses may itself contain spaces or ")", so parsing starts after
    // the last ")". Skipping two characters lands on field 3: in "12 (sleep) S 1" the first token
    // read is "S".
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Reads fields 3 to 21, nineteen tokens, and leaves the stream at field 22.
    for (int i = 3; i < 22; ++i) fields >> field;
    unsigned long long value = 0;
    fields >> value;
    return value;
  }
};

TEST_P(RecordedProgram, IsStoppedOnlyWhileTheRecordStillNamesIt) {
  auto bystander = testsupport::Process::startAsRunUser({"/bin/sleep", "1000"}, {}, {});
  ASSERT_TRUE(testsupport::eventually([&] {
    return readFile("/proc/" + std::to_string(bystander.pid()) + "/cmdline")
               .value_or("")
               .rfind("/bin/sleep", 0) == 0;
  }));
  std::string bootId = readFile("/proc/sys/kernel/random/boot_id").value_or("");
  bootId = bootId.substr(0, bootId.find('\n'));
  const auto& row = GetParam();
  unsigned long long started = startTime(bystander.pid());
  Json state = {{"label", kLabel},
                {"plist", dir_.agentDescription()},
                {"supervisorPid", bystander.pid()},
                {"supervisorStartTime", row.sameStartTime ? started : started + 1},
                {"programPid", bystander.pid()},
                {"programStartTime", row.sameStartTime ? started : started + 1},
                {"bootId", row.sameBoot ? bootId : std::string("0-earlier-boot")},
                {"status", "running"},
                {"runs", 1},
                {"exitTimeout", 5},
                {"lastExit", ""}};
  std::string registry = dir_.home() + "/.local/state/lumoGauge/launchd";
  testsupport::makeDirectories(registry);
  testsupport::writeFile(registry + "/" + kLabel + ".state", state.dump());
  testsupport::writeFile(registry + "/" + kLabel + ".lock", "");

  auto report = runLaunchctl({"print", service()});
  if (row.stillOurs) {
    EXPECT_EQ(report.status, 0);
    EXPECT_NE(report.out.find("running without its supervisor"), std::string::npos) << report.out;
    EXPECT_EQ(runScript(uninstallArguments()), 0);
    auto status = bystander.wait(10s);
    ASSERT_TRUE(status) << "uninstall left the agent running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
    return;
  }
  EXPECT_EQ(report.status, 3);
  EXPECT_EQ(runScript(uninstallArguments()), 0);
  ASSERT_EQ(runScript(installArguments()), 0);
  EXPECT_TRUE(eventually([&] { return agentProcesses().size() == 1; }, 10s));
  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
  EXPECT_FALSE(bystander.wait(0ms)) << "the bystander was signalled";
}

INSTANTIATE_TEST_SUITE_P(All, RecordedProgram, testing::ValuesIn(kRecordedPrograms),
                         testsupport::CaseName());

struct RefusedCase {
  std::string name;
  // Either empty or exactly two elements, since the test reads both once the list is not empty.
  std::vector<std::string> replaced;  // option, value: replaces that option's value
  std::vector<std::string> added;     // appended to the install options
  std::string proxy = kProxy;
};

// Failures name the row, not its bytes.
void PrintTo(const RefusedCase& row, std::ostream* out) {
  *out << row.name;
}

// Each row spoils one thing in an otherwise valid install, so the refusal can be put down to it.
// The repeated option is appended to a list that already has --claude-bin. The last row leaves the
// arguments alone and changes only the proxy variable.
const RefusedCase kRefusedCases[] = {
    {"relative_install_dir", {"--install-dir", "share/quota-courier"}, {}},
    {"empty_mailbox", {"--mailbox", ""}, {}},
    {"unknown_option", {}, {"--verbose"}},
    {"option_without_value", {}, {"--profile-directory"}},
    {"repeated_option", {}, {"--claude-bin", "/usr/bin/true"}},
    {"uninstall_with_install_option", {}, {"--uninstall"}},
    {"helper_missing", {"--binary", "/nonexistent/quota-courier"}, {}},
    {"preparation_refuses_proxy", {}, {}, "ftp://proxy.example:21"},
};

class RefusedInstall : public SupervisedInstallation,
                       public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInstall, FailsAndLoadsNothing) {
  auto arguments = installArguments();
  const auto& row = GetParam();
  if (!row.replaced.empty()) {
    auto option = std::find(arguments.begin(), arguments.end(), row.replaced[0]);
    ASSERT_NE(option, arguments.end());
    *(option + 1) = row.replaced[1];
  }
  arguments.insert(arguments.end(), row.added.begin(), row.added.end());
  EXPECT_NE(runScript(arguments, row.proxy), 0);
  EXPECT_TRUE(agentProcesses().empty());
  EXPECT_EQ(launchctl({"print", service()}), "");
  EXPECT_FALSE(std::filesystem::exists(dir_.agentDescription()));
}

INSTANTIATE_TEST_SUITE_P(All, RefusedInstall, testing::ValuesIn(kRefusedCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace installationtest
