// The built "lumoGauge Helper.app" as a user starts it on a fresh machine: as the unprivileged
// user, with a temporary HOME, a private session bus, the fake official program where
// discovery looks first and the fake main application owning its bus name. The installer
// installs the helper by itself through the real runner and install.sh, the agent answers a
// request, and the main application receives the mailbox: the fake one, or the real
// lumogauge-app, which the bus starts through its desktop entry and D-Bus service file.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <tuple>

#include <gtest/gtest.h>

#include "common/installation/installation_layout.h"
#include "common/json.h"
#include "common/wall_clock.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::readFile;

const std::string kLabel = "com.brenlo.lumoGauge.claude-refresh";
const std::string kRequestId = "0c8a4f2e-5b1d-4e7a-9f3c-6d2b1a0e9c87";

class AppEndToEnd : public testing::Test {
 protected:
  AppEndToEnd() {
    for (const auto& directory :
         {dir_.home() + "/.local/bin", runtime(), dir_ / "data", dir_ / "machine"}) {
      testsupport::makeDirectories(directory);
    }
    testsupport::writeFile(dir_.config(), std::string(fakeclaude::kSampleConfig));
    std::filesystem::copy_file(FAKE_CLAUDE, program());
    std::filesystem::permissions(program(), std::filesystem::perms(0755));
    testsupport::giveToRunUser(program());
  }

  ~AppEndToEnd() override {
    installer_.reset();
    // The agent is the one thing that outlives the installer by design: take it down.
    testsupport::runToCompletion({dir_.installDirectory() + "/launchctl", "bootout", service()},
                                 {"HOME=" + dir_.home()}, {});
    mainApp_.reset();
    bus_.reset();
    for (pid_t pid : testsupport::processesMatching(dir_.path())) {
      ADD_FAILURE() << "left running: "
                    << readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("?");
      ::kill(pid, SIGKILL);
    }
  }

  std::string runtime() const { return dir_ / "runtime"; }
  std::string program() const { return dir_.home() + "/.local/bin/claude"; }
  std::string service() const {
    return "gui/" + std::to_string(testsupport::runUser().uid) + "/" + kLabel;
  }

  std::string startBus() {
    auto bus = testsupport::startSessionBus(dir_.path(), dir_ / "data", true, 10s);
    bus_ = std::move(bus.daemon);
    return bus.address;
  }

  void startMainApplication(const std::string& bus) {
    mainApp_ = testsupport::Process::startAsRunUser({FAKE_MAIN_APP, "serve", dir_ / "opened"},
                                                    {"DBUS_SESSION_BUS_ADDRESS=" + bus}, {});
    ASSERT_TRUE(eventually([&] { return readFile(dir_ / "opened.ready").has_value(); }, 10s))
        << "the fake main application did not take its name";
  }

  void startInstaller(const std::string& bus) {
    // Discovery sees the test's program only and the agent goes to our own supervisor,
    // whatever the machine has installed or runs.
    installer_ = testsupport::Process::start(
        testsupport::onPrivateMachine(dir_ / "machine",
                                      testsupport::asRunUser({BUNDLE_EXECUTABLE})),
        {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus,
         "QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "XDG_RUNTIME_DIR=" + runtime(),
         "XDG_DATA_DIRS=" + dir_ / "data", "XDG_DATA_HOME=" + dir_.home() + "/.local/share",
         "GSETTINGS_BACKEND=memory", "LANG=zh_CN.UTF-8"},
        {.stderrPath = dir_ / "installer.log"});
  }

  /// The bus, the main application and the installer, until the mailbox was handed over; the
  /// bus address (empty, with a failure added, when there is none).
  std::string startUntilHandedOver() {
    const std::string bus = startBus();
    if (bus.empty()) return bus;
    startMainApplication(bus);
    startInstaller(bus);
    // The main application is asked to open the mailbox, as a file URI.
    EXPECT_TRUE(eventually([&] { return readFile(dir_ / "opened").has_value(); }, 60s))
        << installerLog();
    return bus;
  }

  std::string installerLog() const { return readFile(dir_ / "installer.log").value_or(""); }

  // The installer runs where no journal is reached: its log is its standard error.
  void expectReturnCompletedLogged() const {
    EXPECT_TRUE(eventually(
        [&] {
          return installerLog().find("event=helper_return state=completed") != std::string::npos;
        },
        10s))
        << installerLog();
  }

  /// lumogauge-app's desktop entry and D-Bus service file, as built, where the installer and
  /// the bus look for them. Before the bus starts, so that it knows the service.
  void provideGaugeApp() {
    for (const std::string file : {"applications/com.brenlo.lumoGauge.desktop",
                                   "dbus-1/services/com.brenlo.lumoGauge.service"}) {
      const std::string target = dir_ / ("data/" + file);
      testsupport::makeDirectories(std::filesystem::path(target).parent_path());
      testsupport::writeFile(target, readFile(LUMOGAUGE_APP_DATA_DIR "/" + file).value());
    }
  }

  /// A gdbus call on the bus as the run user; its exit code, its output in gdbus.out.
  int gdbus(const std::string& bus, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The streams are appended to: each call's own output only.
    std::filesystem::remove(dir_ / "gdbus.out");
    std::filesystem::remove(dir_ / "gdbus.err");
    return testsupport::runToCompletion(
        argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus, "PATH=/usr/bin:/bin"},
        {.stdoutPath = dir_ / "gdbus.out", .stderrPath = dir_ / "gdbus.err"});
  }

  /// What a desktop session gives the programs its bus starts: here the temporary home and
  /// the offscreen platform.
  void setActivationEnvironment(const std::string& bus) {
    ASSERT_EQ(
        gdbus(bus, {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
                    "{'HOME': '" + dir_.home() +
                        "', 'QT_QPA_PLATFORM': 'offscreen', "
                        "'QT_QUICK_BACKEND': 'software', 'XDG_RUNTIME_DIR': '" +
                        runtime() + "', 'LANG': 'zh_CN.UTF-8'}"}),
        0)
        << readFile(dir_ / "gdbus.err").value_or("");
  }

  bool gaugeAppOwnsItsName(const std::string& bus) {
    return gdbus(bus, {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                       "--method", "org.freedesktop.DBus.NameHasOwner", "com.brenlo.lumoGauge"}) ==
               0 &&
           readFile(dir_ / "gdbus.out").value_or("").find("true") != std::string::npos;
  }

  void writeRequest() {
    const std::string staging = dir_.mailbox() + "/request.staging";
    testsupport::writeFile(staging, common::Json{{"schemaVersion", 1},
                                                 {"requestId", kRequestId},
                                                 {"requestedAtMs", common::wallClockMs()}}
                                        .dump());
    std::filesystem::rename(staging, dir_.mailbox() + "/request.json");
  }

  std::optional<common::Json> response() const {
    auto text = readFile(dir_.mailbox() + "/response.json");
    return text ? common::parseJsonObject(*text) : std::nullopt;
  }

  testsupport::TestHome dir_{"lumo-app-e2e"};
  std::optional<testsupport::Process> bus_;
  std::optional<testsupport::Process> mainApp_;
  std::optional<testsupport::Process> installer_;
};

// --- An installation whose files are there but whose helper does not serve ---

/// The helper files a finished install would leave, its agent never loaded: what an install
/// script cut off at its time limit between preparation and loading leaves behind.
void leaveFilesOfACutOffInstall(const std::string& home, const std::string& program) {
  const auto resources =
      std::filesystem::path(BUNDLE_EXECUTABLE).parent_path().parent_path() / "Resources/Native";
  const std::string installDirectory = home + "/" + std::string(installation::kInstallRelativePath);
  testsupport::makeDirectories(installDirectory);
  testsupport::makeDirectories(home + "/" + std::string(installation::kAgentDirectoryRelativePath));
  for (const std::string name : {"quota-courier", "launchctl"}) {
    std::filesystem::copy_file(resources / name, installDirectory + "/" + name);
    testsupport::giveToRunUser(installDirectory + "/" + name);
  }
  const std::string helper = installDirectory + "/quota-courier";
  ASSERT_EQ(testsupport::runToCompletion(
                {helper, "--prepare-installation", "--mailbox",
                 home + "/" + std::string(installation::kMailboxRelativePath), "--claude-bin",
                 program, "--config-file", home + "/.claude.json", "--helper-executable", helper,
                 "--launch-agent-plist", home + "/" + installation::agentDescriptionRelativePath(),
                 "--log-directory", home + "/.local/state/lumoGauge/logs"},
                {"HOME=" + home, "PATH=/usr/bin:/bin"}, {.stderrPath = home + "/prepare.log"}),
            0)
      << readFile(home + "/prepare.log").value_or("");
}

struct NotServingCase {
  const char* name;
  bool installedFirst;  // the installer installed and handed over before the fault
  std::function<void(const std::string& home, const std::string& program,
                     const std::string& service)>
      fault;
  const char* reason;
};

void PrintTo(const NotServingCase& row, std::ostream* out) {
  *out << row.name;
}

const NotServingCase kNotServingCases[] = {
    {.name = "agent_booted_out",
     .installedFirst = true,
     .fault =
         [](const std::string& home, const std::string&, const std::string& service) {
           ASSERT_EQ(
               testsupport::runToCompletion(
                   {home + "/.local/share/lumoGauge/quota-courier/launchctl", "bootout", service},
                   {"HOME=" + home}, {}),
               0);
         },
     .reason = "installFailed"},
    {.name = "program_moved_away",
     .installedFirst = true,
     .fault = [](const std::string& home, const std::string& program,
                 const std::string&) { std::filesystem::rename(program, home + "/claude.moved"); },
     .reason = "cliMissing"},
    {.name = "install_cut_off_leaving_files",
     .installedFirst = false,
     .fault = [](const std::string& home, const std::string& program,
                 const std::string&) { leaveFilesOfACutOffInstall(home, program); },
     .reason = "installFailed"},
};

class NotServing : public AppEndToEnd, public testing::WithParamInterface<NotServingCase> {};

// The start with helper files: the installer shows the failure (with its settings and
// 重新安装) and hands nothing over, instead of saying "助手已就绪".
TEST_P(NotServing, TheInstallerShowsTheFailureInsteadOfReady) {
  const auto& row = GetParam();
  std::string bus;
  std::string expectedOpened;
  if (row.installedFirst) {
    bus = startUntilHandedOver();
    ASSERT_FALSE(bus.empty());
    expectedOpened = "file://" + dir_.mailbox() + "\n";
    installer_->signal(SIGTERM);
    ASSERT_TRUE(installer_->wait(10s).has_value());
  } else {
    bus = startBus();
    ASSERT_FALSE(bus.empty());
    startMainApplication(bus);
  }
  ASSERT_NO_FATAL_FAILURE(row.fault(dir_.home(), program(), service()));
  const std::size_t before = installerLog().size();

  startInstaller(bus);
  const std::string failed = std::string("event=helper_return state=failed reason=") + row.reason;
  EXPECT_TRUE(
      eventually([&] { return installerLog().find(failed, before) != std::string::npos; }, 30s))
      << installerLog();
  const std::string said = installerLog().substr(before);
  EXPECT_NE(said.find("event=helper_launch installed=true"), std::string::npos) << said;
  EXPECT_EQ(said.find("event=helper_return state=completed"), std::string::npos) << said;
  EXPECT_EQ(said.find("event=helper_install"), std::string::npos) << said;
  EXPECT_EQ(readFile(dir_ / "opened").value_or(""), expectedOpened);
  // The window stays, for the user to reinstall.
  EXPECT_FALSE(installer_->wait(0ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(All, NotServing, testing::ValuesIn(kNotServingCases),
                         testsupport::CaseName());

// The main application, finding no helper, opens the installer that is still open and said
// "ready": brought to the front, it says the helper no longer serves.
TEST_F(AppEndToEnd, RaisedInstallerChecksAgainAndShowsTheFailure) {
  const std::string bus = startUntilHandedOver();
  ASSERT_FALSE(bus.empty());
  expectReturnCompletedLogged();
  ASSERT_EQ(
      testsupport::runToCompletion({dir_.installDirectory() + "/launchctl", "bootout", service()},
                                   {"HOME=" + dir_.home()}, {}),
      0);

  auto second = testsupport::Process::start(
      testsupport::onPrivateMachine(dir_ / "machine", testsupport::asRunUser({BUNDLE_EXECUTABLE})),
      {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus,
       "QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software", "XDG_RUNTIME_DIR=" + runtime(),
       "GSETTINGS_BACKEND=memory", "LANG=zh_CN.UTF-8"},
      {.stderrPath = dir_ / "second.log"});
  const auto ended = second.wait(20s);
  ASSERT_TRUE(ended.has_value()) << "the second start did not hand over to the first";
  EXPECT_EQ(*ended, 0);

  EXPECT_TRUE(eventually(
      [&] {
        return installerLog().find("event=helper_launch state=failed reason=installFailed") !=
               std::string::npos;
      },
      20s))
      << installerLog();
  EXPECT_EQ(readFile(dir_ / "opened").value_or(""), "file://" + dir_.mailbox() + "\n");
}

TEST_F(AppEndToEnd, InstallsByItselfAndHandsTheMailboxToTheMainApplication) {
  ASSERT_FALSE(startUntilHandedOver().empty());
  EXPECT_EQ(readFile(dir_ / "opened"), "file://" + dir_.mailbox() + "\n");

  // The model sets the window's status "助手已就绪。你可以关闭此窗口。" as it logs the
  // completed return.
  expectReturnCompletedLogged();
  EXPECT_NE(installerLog().find("event=helper_install state=completed next=return_to_app"),
            std::string::npos);
  EXPECT_EQ(installerLog().find("state=failed"), std::string::npos) << installerLog();

  // The agent the installer loaded answers a request through the fake official program.
  writeRequest();
  ASSERT_TRUE(eventually(
      [&] {
        auto answer = response();
        return answer && answer->contains("requestId");
      },
      30s))
      << readFile(dir_.events()).value_or("no events");
  auto answer = response();
  EXPECT_EQ(answer->value("requestId", ""), kRequestId);
  EXPECT_TRUE(answer->contains("result")) << answer->dump();

  // Nothing runs any more, so the installer is still there, waiting to be closed.
  EXPECT_FALSE(installer_->wait(0ms).has_value());
}

// A second start on a machine with a saved installation: the installer hands the mailbox
// over at once, without running the script again, and the installation keeps the program it
// recorded although discovery would now find another one first.
TEST_F(AppEndToEnd, SecondStartHandsOverWithoutReinstallingAndKeepsTheRecordedProgram) {
  const std::string recorded = dir_.home() + "/.npm-global/bin/claude";
  testsupport::makeDirectories(dir_.home() + "/.npm-global/bin");
  std::filesystem::rename(program(), recorded);
  const std::string bus = startUntilHandedOver();
  ASSERT_FALSE(bus.empty());
  const std::string description = dir_.agentDescription();
  const auto installedDescription = readFile(description);
  ASSERT_TRUE(installedDescription.has_value());
  ASSERT_NE(installedDescription->find(recorded), std::string::npos) << *installedDescription;
  const auto installedAt = std::filesystem::last_write_time(description);

  // The user closes the installer; a program now sits where discovery looks first.
  installer_->signal(SIGTERM);
  ASSERT_TRUE(installer_->wait(10s).has_value());
  std::filesystem::copy_file(recorded, program());
  testsupport::giveToRunUser(program());
  const std::string firstLog = installerLog();

  startInstaller(bus);
  ASSERT_TRUE(eventually(
      [&] {
        return readFile(dir_ / "opened") ==
               "file://" + dir_.mailbox() + "\nfile://" + dir_.mailbox() + "\n";
      },
      60s))
      << installerLog();
  const std::string secondLog = installerLog().substr(firstLog.size());
  EXPECT_TRUE(eventually(
      [&] {
        return installerLog().find("event=helper_return state=completed", firstLog.size()) !=
               std::string::npos;
      },
      10s))
      << installerLog();
  EXPECT_NE(secondLog.find("event=helper_launch installed=true"), std::string::npos) << secondLog;
  EXPECT_EQ(secondLog.find("event=helper_install"), std::string::npos) << secondLog;
  EXPECT_EQ(readFile(description), installedDescription);
  EXPECT_EQ(std::filesystem::last_write_time(description), installedAt);
}

// Removing the helper from a terminal, without a display or a session bus: the installer's own
// uninstall, its checks included, so a copy of the bundle that no longer matches its seal
// removes nothing, and the bundle as built removes the agent and its files.
TEST_F(AppEndToEnd, CommandLineUninstallNeedsNoWindowAndChecksItsBundle) {
  ASSERT_FALSE(startUntilHandedOver().empty());
  expectReturnCompletedLogged();
  installer_->signal(SIGTERM);
  ASSERT_TRUE(installer_->wait(10s).has_value());
  const std::string agent = dir_.installDirectory();
  const std::string description = dir_.agentDescription();
  ASSERT_FALSE(testsupport::processesMatching(agent).empty());

  const std::filesystem::path bundle =
      std::filesystem::path(BUNDLE_EXECUTABLE).parent_path().parent_path().parent_path();
  const std::string tampered = dir_ / ("tampered/" + bundle.filename().string());
  std::filesystem::create_directories(tampered);
  std::filesystem::copy(bundle, tampered, std::filesystem::copy_options::recursive);
  {
    std::ofstream script(tampered + "/Contents/Resources/Installer/install.sh", std::ios::app);
    script << "# changed after sealing\n";
  }

  struct Case {
    const char* name;
    std::string executable;
    std::vector<std::string> extra;
    int status;
    std::string said;    // standard output
    std::string logged;  // found in standard error
  };
  const Case cases[] = {
      {"another_argument_is_a_usage_error",
       BUNDLE_EXECUTABLE,
       {"--verbose"},
       2,
       "",
       " [--uninstall]\n"},
      {"bundle_off_its_seal_refused",
       tampered + "/Contents/MacOS/lumogauge-helper",
       {},
       1,
       "",
       "event=helper_uninstall state=failed reason=invalidSignature\n"
       "刷新助手签名验证失败，请从官方网站重新下载。\n"},
      {"bundle_as_built_uninstalls",
       BUNDLE_EXECUTABLE,
       {},
       0,
       "刷新助手已卸载。Claude Code 和登录状态保持不变。\n",
       "event=helper_uninstall state=completed\n"},
  };
  int view = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string out = dir_ / (std::string(row.name) + ".out");
    const std::string err = dir_ / (std::string(row.name) + ".err");
    const std::string machine = dir_ / ("uninstall-machine-" + std::to_string(view++));
    testsupport::makeDirectories(machine);
    std::vector<std::string> argv = {row.executable, "--uninstall"};
    argv.insert(argv.end(), row.extra.begin(), row.extra.end());
    // No DISPLAY, no Qt platform, no session bus: a window could not open here.
    const int status = testsupport::runToCompletion(
        testsupport::onPrivateMachine(machine, testsupport::asRunUser(argv)),
        {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin", "LANG=zh_CN.UTF-8"},
        {.stdoutPath = out, .stderrPath = err}, /*asUser=*/false, 60s);
    const std::string logged = readFile(err).value_or("");
    EXPECT_EQ(status, row.status) << logged;
    EXPECT_EQ(readFile(out).value_or(""), row.said);
    EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
    if (row.status == 0) {
      EXPECT_TRUE(eventually([&] { return testsupport::processesMatching(agent).empty(); }, 10s));
      EXPECT_FALSE(testsupport::exists(description));
      EXPECT_FALSE(testsupport::exists(agent));
      EXPECT_FALSE(testsupport::exists(dir_.home() + "/.config/autostart/" +
                                       std::string(installation::kAgentLabel) + ".desktop"));
    } else {
      EXPECT_FALSE(testsupport::processesMatching(agent).empty());
      EXPECT_TRUE(testsupport::exists(description));
    }
  }
}

// Uninstalled with the installer, the helper leaves its mailbox and last reading behind: the
// running lumogauge-app, lumogauge and its status line say "not installed" at once and show
// that reading no more.
TEST_F(AppEndToEnd, AfterTheInstallersUninstallTheGaugeSaysNotInstalledAtOnce) {
  const std::string bus = startBus();
  ASSERT_FALSE(bus.empty());
  const std::vector<std::string> desktop = {"HOME=" + dir_.home(),
                                            "PATH=/usr/bin:/bin",
                                            "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                            "QT_QPA_PLATFORM=offscreen",
                                            "QT_QUICK_BACKEND=software",
                                            "XDG_RUNTIME_DIR=" + runtime(),
                                            "LANG=C.UTF-8"};
  const std::string appLog = dir_ / "lumogauge-app.log";
  mainApp_ = testsupport::Process::startAsRunUser({LUMOGAUGE_APP}, desktop, {.stderrPath = appLog});
  ASSERT_TRUE(eventually([&] { return gaugeAppOwnsItsName(bus); }, 20s))
      << readFile(appLog).value_or("");
  startInstaller(bus);
  ASSERT_TRUE(eventually(
      [&] {
        return readFile(appLog).value_or("").find("event=reading_shown") != std::string::npos;
      },
      60s))
      << readFile(appLog).value_or("") << installerLog();
  installer_->signal(SIGTERM);
  ASSERT_TRUE(installer_->wait(10s).has_value());

  testsupport::makeDirectories(dir_ / "uninstall-machine");
  ASSERT_EQ(
      testsupport::runToCompletion(
          testsupport::onPrivateMachine(dir_ / "uninstall-machine",
                                        testsupport::asRunUser({BUNDLE_EXECUTABLE, "--uninstall"})),
          {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin", "LANG=zh_CN.UTF-8"},
          {.stderrPath = dir_ / "uninstall.err"}, /*asUser=*/false, 60s),
      0)
      << readFile(dir_ / "uninstall.err").value_or("");
  const auto kept = readFile(dir_.mailbox() + "/response.json");
  ASSERT_TRUE(kept.has_value()) << "the uninstall keeps the mailbox and its last answer";

  const std::size_t mark = readFile(appLog).value_or("").size();
  ASSERT_EQ(
      gdbus(bus, {"--dest", "com.brenlo.lumoGauge", "--object-path", "/com/brenlo/lumoGauge",
                  "--method", "org.freedesktop.Application.ActivateAction", "refresh", "[]", "{}"}),
      0)
      << readFile(dir_ / "gdbus.err").value_or("");
  // Well within the client's 40 s wait for a helper that does not answer.
  EXPECT_TRUE(eventually(
      [&] {
        return readFile(appLog).value_or("").find("event=reading_failed kind=not_installed",
                                                  mark) != std::string::npos;
      },
      10s))
      << readFile(appLog).value_or("");
  // Logged just after the failure, which the test may have read before it.
  EXPECT_TRUE(eventually(
      [&] {
        return readFile(appLog).value_or("").find("event=reading_withdrawn", mark) !=
               std::string::npos;
      },
      10s))
      << readFile(appLog).value_or("");

  auto lumogauge = [&](const std::vector<std::string>& arguments, const std::string& name) {
    std::vector<std::string> argv = {LUMOGAUGE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int status = testsupport::runToCompletion(
        argv, {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin"},
        {.stdoutPath = dir_ / (name + ".out"), .stderrPath = dir_ / (name + ".err")}, true, 60s);
    return std::make_tuple(status, readFile(dir_ / (name + ".out")).value_or(""),
                           readFile(dir_ / (name + ".err")).value_or(""));
  };
  const auto [asked, askedOut, askedErr] = lumogauge({}, "asked");
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(askedOut, "");
  EXPECT_NE(askedErr.find("The helper is not installed."), std::string::npos) << askedErr;
  const auto [cached, cachedOut, cachedErr] = lumogauge({"--cached"}, "cached");
  EXPECT_EQ(cached, 3);
  EXPECT_EQ(cachedOut, "");
  const auto [line, lineOut, lineErr] = lumogauge({"statusline"}, "statusline");
  EXPECT_EQ(line, 0);
  EXPECT_EQ(lineOut, "lumoGauge: helper not installed\n");
  EXPECT_EQ(readFile(dir_.mailbox() + "/response.json"), kept);
}

// The real main application: not running, so the installer launches its desktop entry, which
// is D-Bus activatable; the bus starts lumogauge-app, whose Open stores the mailbox and asks
// the agent the installer just loaded for a reading.
TEST_F(AppEndToEnd, InstallsByItselfAndTheBusStartsLumogaugeAppWithTheMailbox) {
  provideGaugeApp();
  const std::string bus = startBus();
  ASSERT_FALSE(bus.empty());
  setActivationEnvironment(bus);
  startInstaller(bus);

  const std::string settings = dir_.home() + "/.config/lumoGauge/lumogauge-app.conf";
  ASSERT_TRUE(eventually(
      [&] {
        return readFile(settings).value_or("").find("mailbox=" + dir_.mailbox()) !=
               std::string::npos;
      },
      60s))
      << installerLog();
  expectReturnCompletedLogged();

  // lumogauge-app's own request, answered by the agent through the fake official program.
  ASSERT_TRUE(eventually(
      [&] {
        auto request = readFile(dir_.mailbox() + "/request.json");
        auto answer = response();
        return request && answer && answer->contains("result") &&
               common::parseJsonObject(*request)->value("requestId", "") ==
                   answer->value("requestId", "?");
      },
      60s))
      << readFile(dir_.events()).value_or("no events");

  // It stays, as a desktop application does, until asked to quit.
  ASSERT_TRUE(gaugeAppOwnsItsName(bus));
  EXPECT_EQ(
      gdbus(bus, {"--dest", "com.brenlo.lumoGauge", "--object-path", "/com/brenlo/lumoGauge",
                  "--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}"}),
      0);
  EXPECT_TRUE(eventually([&] { return !gaugeAppOwnsItsName(bus); }, 20s));
}

}  // namespace
