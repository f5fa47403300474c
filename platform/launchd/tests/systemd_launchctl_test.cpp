// launchctl against a real user systemd (a private one per test, see
// tests/support/systemd_user_manager.h): what the unit file says must reach the program byte
// for byte, and bootout must leave no unit behind.

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/systemd_user_manager.h"
#include "tests/support/test_support.h"

namespace launchd {
namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::readFile;

// Text for an XML property list <string>.
std::string xmlText(const std::string& text) {
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  // Quotes, backslashes and newlines go through as they are: inside element text they are not
  // markup.
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

class SystemdLaunchctl : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and gtest then leaves out the test body, so manager_ may stay
    // null here without a test using it.
    std::string reason = testsupport::SystemdUserManager::unavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    testsupport::makeDirectories(home_);
    manager_ = std::make_unique<testsupport::SystemdUserManager>(home_);
    ASSERT_TRUE(manager_->running());
  }

  // launchctl in the installer's closed environment: HOME only (`home`, else the test's).
  // Its standard error is kept in lastError_.
  int launchctl(const std::vector<std::string>& arguments, const std::string& home = "",
                std::chrono::milliseconds timeout = 30s,
                std::vector<std::string> environment = {}) {
    std::vector<std::string> argv = {LAUNCHCTL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string err = dir_ / ("err." + std::to_string(++calls_));
    environment.push_back("HOME=" + (home.empty() ? home_ : home));
    int status = testsupport::runToCompletion(manager_->inNamespace(argv), environment,
                                              {.stderrPath = err}, false, timeout);
    lastError_ = readFile(err).value_or("");
    return status;
  }

  // An agent description of `label` with the keys `keys` besides Label.
  std::string describe(const std::string& keys) { return describe(keys, label_); }
  std::string describe(const std::string& keys, const std::string& label) {
    std::string plist = dir_ / "agent.plist";
    testsupport::writeFile(plist,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                           "version=\"1.0\"><dict><key>Label</key><string>" +
                               label + "</string>" + keys + "</dict></plist>\n");
    return plist;
  }

  static std::string shellProgram(const std::string& script) {
    return "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string>"
           "<string>" +
           script + "</string></array>";
  }

  std::string service() const { return "gui/" + uid() + "/" + label_; }
  std::string unit() const { return label_ + ".service"; }
  std::string unitFile(const std::string& configHome) const {
    return configHome + "/systemd/user/" + unit();
  }

  std::string uid() const { return std::to_string(testsupport::runUser().uid); }

  // A bootout without a manager stops every unit of that name a dead manager left on the
  // machine, so a test that runs beside this one must not share the name.
  const std::string label_ = "test.agent." + std::to_string(::getpid());
  testsupport::TempDir dir_{"systemd-launchctl-test"};
  std::string home_ = dir_ / "home";
  std::unique_ptr<testsupport::SystemdUserManager> manager_;
  std::string lastError_;
  int calls_ = 0;
};

TEST_F(SystemdLaunchctl, ArgumentsAndEnvironmentReachTheProgramUnchanged) {
  const std::vector<std::string> arguments = {
      "two words", "100%n", "$HOME", "${X}", "say \"hi\" \\ 'there'", "line\nbreak", ";", ""};
  const std::string tricky = "a $b %c \"d\" \\e\nf";
  std::string out = dir_ / "out";
  // The script itself holds quotes, "$" and "%": it is an argument like the others.
  std::string script = "printf '%s\\0' \"$@\" \"$TRICKY\" > \"$OUT\"";
  std::string plist = dir_ / "agent.plist";
  std::string keys = "<key>Label</key><string>" + label_ +
                     "</string>"
                     "<key>ProgramArguments</key><array><string>/bin/sh</string>"
                     "<string>-c</string><string>" +
                     xmlText(script) +
                     "</string>"
                     "<string>sh</string>";
  for (const auto& argument : arguments) keys += "<string>" + xmlText(argument) + "</string>";
  keys +=
      "</array><key>EnvironmentVariables</key><dict>"
      "<key>OUT</key><string>" +
      out +
      "</string>"
      "<key>TRICKY</key><string>" +
      xmlText(tricky) +
      "</string></dict>"
      "<key>RunAtLoad</key><true/>";
  testsupport::writeFile(plist,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\"><dict>" +
                             keys + "</dict></plist>\n");

  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0);
  std::string expected;
  for (const auto& argument : arguments) expected += argument + '\0';
  expected += tricky + '\0';
  EXPECT_TRUE(eventually([&] { return readFile(out) == expected; }, 10s))
      << readFile(out).value_or("no output");
  EXPECT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 37);

  EXPECT_EQ(launchctl({"bootout", service()}), 0);
  EXPECT_EQ(manager_->property(unit(), "LoadState"), "not-found");
  EXPECT_FALSE(std::filesystem::exists(unitFile(home_ + "/.config")));
  EXPECT_EQ(launchctl({"print", service()}), 3);
  EXPECT_EQ(launchctl({"bootout", service()}), 3);
}

TEST_F(SystemdLaunchctl, BootoutStopsTheWholeCgroupEvenWhatIgnoresTerm) {
  std::string ready = dir_ / "ready";
  std::string plist = dir_ / "agent.plist";
  // A child in a session of its own that ignores SIGTERM: only the cgroup still holds it.
  std::string script =
      "setsid sh -c 'trap \"\" TERM; while :; do sleep 1; done' &amp; "
      "echo &gt; " +
      ready + "; exec sleep 1000";
  testsupport::writeFile(
      plist,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>Label</key><string>" +
          label_ +
          "</string>"
          "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string><string>" +
          script +
          "</string></array><key>KeepAlive</key><true/>"
          "<key>ExitTimeOut</key><integer>1</integer></dict></plist>\n");
  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }, 10s));
  EXPECT_TRUE(eventually([&] { return manager_->unitProcesses(unit()).size() >= 3; }));

  EXPECT_EQ(launchctl({"bootout", service()}), 0);
  EXPECT_FALSE(manager_->hasUnitCgroup(unit()));
}

struct SystemdRefusedCase {
  std::string name;
  std::string label;
  std::string keys;
  std::string message;  // part of the message on standard error
};

void PrintTo(const SystemdRefusedCase& row, std::ostream* out) {
  *out << row.name;
}

const SystemdRefusedCase kSystemdRefusedCases[] = {
    // systemd would drop such a name silently; the supervisor would pass it on.
    {"environment_name_not_for_a_shell", "test.agent",
     "<key>ProgramArguments</key><array><string>/bin/true</string></array>"
     "<key>EnvironmentVariables</key><dict><key>A-B</key><string>v</string></dict>"
     "<key>RunAtLoad</key><true/>",
     "EnvironmentVariables"},
    {"label_of_206_bytes", std::string(206, 'a'),
     "<key>ProgramArguments</key><array><string>/bin/true</string></array>", "Label"},
};

class SystemdRefusedDescription : public SystemdLaunchctl,
                                  public testing::WithParamInterface<SystemdRefusedCase> {};

TEST_P(SystemdRefusedDescription, IsRefusedAsTheSupervisorRefusesIt) {
  EXPECT_EQ(launchctl({"bootstrap", "gui/" + uid(), describe(GetParam().keys, GetParam().label)}),
            78);
  EXPECT_NE(lastError_.find(GetParam().message), std::string::npos) << lastError_;
  EXPECT_TRUE(std::filesystem::is_empty(home_)) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(All, SystemdRefusedDescription, testing::ValuesIn(kSystemdRefusedCases),
                         testsupport::CaseName());

TEST_F(SystemdLaunchctl, ExitTimeOutOfZeroLetsTheProgramFinishStopping) {
  std::string ready = dir_ / "ready";
  std::string done = dir_ / "done";
  std::string plist =
      describe(shellProgram("trap '/bin/sleep 2; echo &gt; " + done + "; exit 0' TERM; echo &gt; " +
                            ready + "; while :; do /bin/sleep 1; done") +
               "<key>RunAtLoad</key><true/><key>ExitTimeOut</key><integer>0</integer>");
  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0) << lastError_;
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }, 10s));
  EXPECT_EQ(manager_->property(unit(), "TimeoutStopUSec"), "infinity");

  EXPECT_EQ(launchctl({"bootout", service()}), 0) << lastError_;
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_FALSE(manager_->hasUnitCgroup(unit()));
}

// The manager's paths and launchctl's may spell the same home differently.
TEST_F(SystemdLaunchctl, AHomeReachedThroughALinkLoadsTheUnit) {
  std::string link = dir_ / "link";
  std::filesystem::create_directory_symlink(home_, link);
  std::string plist =
      describe(shellProgram("exec /bin/sleep 1000") + "<key>RunAtLoad</key><true/>");
  for (const std::string& home : {link, "/" + home_, link + "/."}) {
    SCOPED_TRACE(home);
    EXPECT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}, home), 0) << lastError_;
    EXPECT_EQ(manager_->property(unit(), "ActiveState"), "active");
    EXPECT_EQ(launchctl({"print", service()}, home), 0) << lastError_;
    EXPECT_EQ(launchctl({"bootout", service()}, home), 0) << lastError_;
    EXPECT_FALSE(std::filesystem::exists(unitFile(home_ + "/.config")));
  }
}

TEST_F(SystemdLaunchctl, TheUnitGoesWhereTheManagerReadsUnits) {
  std::string config = dir_ / "config";
  testsupport::makeDirectories(config);
  manager_.reset();
  manager_ = std::make_unique<testsupport::SystemdUserManager>(home_, config);
  ASSERT_TRUE(manager_->running());
  std::string plist =
      describe(shellProgram("exec /bin/sleep 1000") + "<key>RunAtLoad</key><true/>");

  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0) << lastError_;
  EXPECT_TRUE(std::filesystem::exists(unitFile(config)));
  EXPECT_FALSE(std::filesystem::exists(unitFile(home_ + "/.config")));
  EXPECT_EQ(manager_->property(unit(), "ActiveState"), "active");
  EXPECT_EQ(launchctl({"bootout", service()}), 0) << lastError_;
  EXPECT_FALSE(std::filesystem::exists(unitFile(config)));
  EXPECT_FALSE(manager_->hasUnitCgroup(unit()));
}

// A unit directory the user cannot write: the agent still runs, under the supervisor.
TEST_F(SystemdLaunchctl, WhenTheManagerCannotTakeTheUnitTheSupervisorRunsTheAgent) {
  std::string config = dir_ / "config-of-root";
  std::filesystem::create_directory(config);
  manager_.reset();
  manager_ = std::make_unique<testsupport::SystemdUserManager>(home_, config);
  ASSERT_TRUE(manager_->running());
  std::string ready = dir_ / "ready";
  std::string plist = describe(shellProgram("echo &gt; " + ready + "; exec /bin/sleep 1000") +
                               "<key>RunAtLoad</key><true/>");

  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0) << lastError_;
  EXPECT_NE(lastError_.find("supervisor"), std::string::npos) << lastError_;
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ready); }, 10s));
  EXPECT_EQ(manager_->property(unit(), "LoadState"), "not-found");
  EXPECT_EQ(launchctl({"print", service()}), 0) << lastError_;
  EXPECT_EQ(launchctl({"bootout", service()}), 0) << lastError_;
  EXPECT_TRUE(testsupport::processesMatching(ready).empty());
  EXPECT_EQ(launchctl({"print", service()}), 3);
}

// A manager that died leaves its units running; uninstalling must still stop the agent.
TEST_F(SystemdLaunchctl, BootoutStopsWhatAKilledManagerLeftRunning) {
  // The agent is looked at once it runs its program: the manager's own child that is still
  // becoming it may end with the manager.
  std::string ready = dir_ / "ready";
  std::string plist = describe(shellProgram("echo &gt; " + ready + "; exec /bin/sleep 1000") +
                               "<key>KeepAlive</key><true/>");
  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0) << lastError_;
  std::vector<pid_t> agent;
  ASSERT_TRUE(eventually([&] {
    agent = manager_->unitProcesses(unit());
    return std::filesystem::exists(ready) && !agent.empty();
  }));
  manager_->kill();
  ASSERT_TRUE(testsupport::processAlive(agent.front()));

  EXPECT_EQ(launchctl({"bootout", service()}), 0) << lastError_;
  for (pid_t pid : agent) EXPECT_FALSE(testsupport::processAlive(pid)) << pid;
  EXPECT_FALSE(std::filesystem::exists(unitFile(home_ + "/.config")));
}

// Without a manager to ask, bootout stops what a dead one left, never a living one's units.
TEST_F(SystemdLaunchctl, BootoutWithoutTheManagerLeavesALivingManagersUnitAlone) {
  std::string plist =
      describe(shellProgram("exec /bin/sleep 1000") + "<key>RunAtLoad</key><true/>");
  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0) << lastError_;
  ASSERT_TRUE(eventually([&] { return !manager_->unitProcesses(unit()).empty(); }));
  auto agent = manager_->unitProcesses(unit());

  launchctl({"bootout", service()}, home_, 30s, {"LUMO_LAUNCHCTL_BACKEND=supervisor"});
  for (pid_t pid : agent) EXPECT_TRUE(testsupport::processAlive(pid)) << pid;
  EXPECT_EQ(manager_->property(unit(), "ActiveState"), "active");
  EXPECT_EQ(launchctl({"bootout", service()}), 0) << lastError_;
}

// A stopped manager never answers; the command gives up within its own time limit.
TEST_F(SystemdLaunchctl, AStoppedManagerFailsTheCommandAndLeavesNoUnit) {
  std::string plist =
      describe(shellProgram("exec /bin/sleep 1000") + "<key>RunAtLoad</key><true/>");
  manager_->signal(SIGSTOP);
  int status = launchctl({"bootstrap", "gui/" + uid(), plist}, "", 120s);
  manager_->signal(SIGCONT);
  EXPECT_EQ(status, 1);
  EXPECT_NE(lastError_.find("did not answer"), std::string::npos) << lastError_;
  EXPECT_FALSE(std::filesystem::exists(unitFile(home_ + "/.config")));
  EXPECT_EQ(launchctl({"print", service()}), 3) << lastError_;
}

}  // namespace
}  // namespace launchd
