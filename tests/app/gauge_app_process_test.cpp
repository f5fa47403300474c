// lumogauge-app as the desktop runs it, as the unprivileged user on a private session bus:
// the installer's hand-over (org.freedesktop.Application.Open with the mailbox's file URI)
// stores the mailbox and a reading follows from the real helper daemon over the fake official
// program; Open answers InvalidArgs for anything but one file URI of a private directory of the
// user and stores nothing then; started by the bus with nothing to show, it ends when idle; a
// second start hands its arguments to the first instance and ends. With a tray, the
// window waits for its first show; on an X display of the test's own, the window carries the
// launcher's startup id (and, shown already, the time of the click it names), the class its
// desktop entry names and the application's icon.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"
#include "tests/support/x_display.h"

namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::Process;
using testsupport::readFile;

class GaugeAppProcess : public testing::Test {
 protected:
  GaugeAppProcess() {
    for (const auto& directory : {dir_.home(), runtime(), dir_ / "data", dir_.mailbox()}) {
      testsupport::makeDirectories(directory);
    }
    testsupport::writeFile(dir_.config(), std::string(fakeclaude::kSampleConfig));
    auto bus = testsupport::startSessionBus(dir_.path(), dir_ / "data", true, 10s);
    bus_.emplace(std::move(bus.daemon));
    busAddress_ = bus.address;
  }

  ~GaugeAppProcess() override {
    // The applications first, while their bus still carries the quit action.
    for (auto& app : apps_) app.signal(SIGTERM);
    for (auto& app : apps_) EXPECT_TRUE(app.wait(10s)) << "lumogauge-app did not end on SIGTERM";
    apps_.clear();
    helper_.reset();
    trayHost_.reset();
    bus_.reset();
    displayServer_.reset();
  }

  std::string runtime() const { return dir_ / "runtime"; }
  std::string settingsFile() const { return dir_.home() + "/.config/lumoGauge/lumogauge-app.conf"; }
  std::string appLog(size_t index) const { return dir_ / ("app" + std::to_string(index) + ".log"); }
  std::string log(size_t index) const { return readFile(appLog(index)).value_or(""); }

  std::vector<std::string> environment() const {
    std::vector<std::string> variables = {"HOME=" + dir_.home(),
                                          "PATH=/usr/bin:/bin",
                                          "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                          "QT_QUICK_BACKEND=software",
                                          "XDG_RUNTIME_DIR=" + runtime(),
                                          "XDG_DATA_DIRS=" + dir_ / "data",
                                          "LANG=zh_CN.UTF-8"};
    if (display_.empty()) {
      variables.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
      variables.insert(variables.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_});
    }
    return variables;
  }

  /// The desktop's tray on the test's bus, from here on; the file listing its items.
  std::string startTrayHost() {
    const std::string record = dir_ / "tray-items";
    trayHost_.emplace(Process::startAsRunUser({FAKE_TRAY_HOST, record}, environment(),
                                              {.stderrPath = dir_ / "tray.log"}));
    EXPECT_TRUE(eventually([&] { return testsupport::exists(record + ".ready"); }, 10s))
        << readFile(dir_ / "tray.log").value_or("");
    return record;
  }

  /// An X display of the test's own (Xvfb) for every program started from here on.
  void startDisplay() {
    auto display = testsupport::startXDisplay();
    displayServer_.emplace(std::move(display.server));
    display_ = display.name;
  }

  /// An X client's output on the test's display; none when it failed.
  std::optional<std::string> x11Answer(const std::vector<std::string>& argv) {
    const std::string output = dir_ / "x11-query.out";
    std::filesystem::remove(output);
    if (testsupport::runToCompletion(argv, environment(), {.stdoutPath = output}, false) != 0) {
      return std::nullopt;
    }
    return readFile(output).value_or("");
  }

  /// The same, failing the test when the client fails.
  std::string x11Query(const std::vector<std::string>& argv) {
    auto answer = x11Answer(argv);
    EXPECT_TRUE(answer.has_value()) << argv[0];
    return answer.value_or("");
  }

  /// The line of `xwininfo -root -tree` for the window titled "lumoGauge" with a class, as in
  /// 0x1a00003 "lumoGauge": ("lumogauge-app" "lumoGauge")  400x252+0+0  +0+0
  std::string gaugeWindowLine() {
    const std::string tree = x11Query({"/usr/bin/xwininfo", "-root", "-tree"});
    const size_t at = tree.find("\"lumoGauge\": (\"");
    if (at == std::string::npos) return "";
    const size_t begin = tree.rfind('\n', at) + 1;
    return tree.substr(begin, tree.find('\n', at) - begin);
  }

  /// Starts lumogauge-app with `arguments`; its standard error goes to appLog(index).
  size_t startApp(const std::vector<std::string>& arguments = {},
                  const std::vector<std::string>& moreEnvironment = {}) {
    std::vector<std::string> argv = {LUMOGAUGE_APP};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = environment();
    variables.insert(variables.end(), moreEnvironment.begin(), moreEnvironment.end());
    const size_t index = apps_.size();
    apps_.push_back(Process::startAsRunUser(argv, variables, {.stderrPath = appLog(index)}));
    return index;
  }

  /// Runs lumogauge-app to its end (a second start); its exit code.
  int runApp(const std::vector<std::string>& arguments, const std::string& logFile,
             const std::vector<std::string>& moreEnvironment = {}) {
    std::vector<std::string> argv = {LUMOGAUGE_APP};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> variables = environment();
    variables.insert(variables.end(), moreEnvironment.begin(), moreEnvironment.end());
    return testsupport::runToCompletion(argv, variables, {.stderrPath = logFile}, true, 30s);
  }

  static size_t count(const std::string& text, const std::string& needle) {
    size_t found = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++found;
    }
    return found;
  }

  /// A gdbus call on the private bus as the run user; its exit code.
  int gdbus(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::filesystem::remove(dir_ / "gdbus.log");
    return testsupport::runToCompletion(argv, environment(), {.stderrPath = dir_ / "gdbus.log"});
  }

  int callOpen(const std::string& uri, const std::string& platformData = "{}") {
    return callOpenWith("['" + uri + "']", platformData);
  }

  /// Open with `uris` written as gdbus reads an array of strings ("['a', 'b']", "@as []").
  int callOpenWith(const std::string& uris, const std::string& platformData = "{}") {
    return gdbus({"--dest", "com.brenlo.lumoGauge", "--object-path", "/com/brenlo/lumoGauge",
                  "--method", "org.freedesktop.Application.Open", uris, platformData});
  }

  int ping() {
    return gdbus({"--dest", "com.brenlo.lumoGauge", "--object-path", "/com/brenlo/lumoGauge",
                  "--method", "org.freedesktop.DBus.Peer.Ping"});
  }

  std::string gdbusLog() const { return readFile(dir_ / "gdbus.log").value_or(""); }

  int callActivate() {
    return gdbus({"--dest", "com.brenlo.lumoGauge", "--object-path", "/com/brenlo/lumoGauge",
                  "--method", "org.freedesktop.Application.Activate", "{}"});
  }

  /// The manifest and the agent description, written by the helper's own preparation as the
  /// install script has it do.
  void prepareInstallation() {
    testsupport::makeDirectories(std::filesystem::path(dir_.agentDescription()).parent_path());
    ASSERT_EQ(
        testsupport::runToCompletion(
            {QUOTA_COURIER, "--prepare-installation", "--mailbox", dir_.mailbox(), "--claude-bin",
             FAKE_CLAUDE, "--config-file", dir_.config(), "--helper-executable", QUOTA_COURIER,
             "--launch-agent-plist", dir_.agentDescription(), "--log-directory", dir_ / "logs"},
            {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin"}, {.stderrPath = dir_ / "prepare.log"}),
        0)
        << readFile(dir_ / "prepare.log").value_or("");
  }

  /// What an uninstall does to what the application reads: the agent stopped, the manifest
  /// and the agent description removed, the mailbox and its last answer kept.
  void uninstall() {
    stopHelper();
    std::filesystem::remove(dir_.mailbox() + "/manifest.json");
    std::filesystem::remove(dir_.agentDescription());
  }

  /// An installed helper over the fake official program; `report` replaces the fake's usage
  /// report when given.
  void startHelper(const std::string& report = "") {
    if (!testsupport::exists(dir_.agentDescription())) prepareInstallation();
    std::vector<std::string> environment = {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin"};
    if (!report.empty()) environment.push_back("FAKE_CLAUDE_REPORT=" + report);
    helper_.emplace(
        Process::startAsRunUser({QUOTA_COURIER, "--mailbox", dir_.mailbox(), "--claude-bin",
                                 FAKE_CLAUDE, "--config-file", dir_.config()},
                                environment, {.stderrPath = dir_ / "helper.log"}));
  }

  void stopHelper() {
    if (!helper_) return;
    helper_->signal(SIGTERM);
    EXPECT_TRUE(helper_->wait(40s).has_value()) << "the helper did not stop";
    helper_.reset();
  }

  /// Starts the application, hands it the mailbox and waits for the helper's reading.
  size_t startAppWithAReading() {
    const size_t app = startApp();
    EXPECT_TRUE(
        eventually([&] { return log(app).find("event=activated") != std::string::npos; }, 20s))
        << log(app);
    EXPECT_EQ(callOpen("file://" + dir_.mailbox()), 0) << readFile(dir_ / "gdbus.log").value_or("");
    EXPECT_TRUE(
        eventually([&] { return log(app).find("event=reading_shown") != std::string::npos; }, 60s))
        << log(app) << readFile(dir_ / "helper.log").value_or("");
    return app;
  }

  int callAction(const std::string& name) {
    return gdbus({"--dest", "com.brenlo.lumoGauge", "--object-path", "/com/brenlo/lumoGauge",
                  "--method", "org.freedesktop.Application.ActivateAction", name, "[]", "{}"});
  }

  std::optional<common::Json> mailboxJson(const std::string& name) const {
    auto text = readFile(dir_.mailbox() + "/" + name);
    return text ? common::parseJsonObject(*text) : std::nullopt;
  }

  // The mailbox is not the one the application uses until it is handed one, so a handover
  // shows in what it reads and remembers.
  testsupport::TestHome dir_{"lumo-gauge-app", testsupport::MailboxPlace::beside};
  std::optional<Process> bus_;
  std::string busAddress_;
  std::optional<Process> helper_;
  std::optional<Process> trayHost_;
  std::optional<Process> displayServer_;
  std::string display_;
  std::vector<Process> apps_;
};

TEST_F(GaugeAppProcess, OpenStoresTheMailboxAndAReadingFollows) {
  ASSERT_FALSE(busAddress_.empty());
  startHelper();
  const size_t app = startApp();
  // A start without arguments activates itself once the name is its own.
  ASSERT_TRUE(
      eventually([&] { return log(app).find("event=activated") != std::string::npos; }, 20s))
      << log(app);

  ASSERT_EQ(callOpen("file://" + dir_.mailbox()), 0) << readFile(dir_ / "gdbus.log").value_or("");

  EXPECT_TRUE(eventually(
      [&] {
        return readFile(settingsFile()).value_or("").find("mailbox=" + dir_.mailbox()) !=
               std::string::npos;
      },
      10s))
      << readFile(settingsFile()).value_or("no settings file");
  ASSERT_TRUE(
      eventually([&] { return log(app).find("event=reading_shown") != std::string::npos; }, 60s))
      << log(app) << readFile(dir_ / "helper.log").value_or("");
  // Asked explicitly after the hand-over (queued behind the start's own request if that still
  // ran), whatever the age of the last reading.
  const std::string events = log(app);
  const size_t opened = events.find("event=mailbox_opened");
  ASSERT_NE(opened, std::string::npos) << events;
  EXPECT_NE(events.find("event=reading_requested kind=explicit", opened), std::string::npos)
      << events;

  // The reading shown is the helper's answer to the application's own request.
  auto request = mailboxJson("request.json");
  auto response = mailboxJson("response.json");
  ASSERT_TRUE(request && response);
  EXPECT_EQ(response->value("requestId", "?"), request->value("requestId", "!"));
  EXPECT_TRUE(response->value("succeeded", false)) << response->dump();
}

// After an uninstall the refresh says "not installed" at once (the client's wait would be
// 40 s) and the last reading, which stays on disk, is no longer shown.
TEST_F(GaugeAppProcess, AfterAnUninstallNotInstalledAtOnceAndTheReadingWithdrawn) {
  ASSERT_FALSE(busAddress_.empty());
  startHelper();
  const size_t app = startAppWithAReading();
  ASSERT_EQ(count(log(app), "event=reading_shown"), 1u) << log(app);
  uninstall();
  const auto kept = readFile(dir_.mailbox() + "/response.json");
  ASSERT_TRUE(kept.has_value());

  // Before the hand-over the default mailbox, never installed, said so too: only what follows.
  const size_t mark = log(app).size();
  ASSERT_EQ(callAction("refresh"), 0) << readFile(dir_ / "gdbus.log").value_or("");
  EXPECT_TRUE(eventually(
      [&] {
        return log(app).find("event=reading_failed kind=not_installed", mark) != std::string::npos;
      },
      10s))
      << log(app);
  // Logged just after the failure, which the test may have read before it.
  EXPECT_TRUE(eventually(
      [&] { return log(app).find("event=reading_withdrawn", mark) != std::string::npos; }, 10s))
      << log(app);
  EXPECT_EQ(log(app).find("kind=no_answer"), std::string::npos) << log(app);
  EXPECT_EQ(readFile(dir_.mailbox() + "/response.json"), kept);

  // Started again, it does not show that reading either. (Its log continues the same file.)
  apps_[app].signal(SIGTERM);
  ASSERT_TRUE(apps_[app].wait(10s).has_value());
  apps_.clear();
  const size_t before = log(app).size();
  const size_t again = startApp();
  auto since = [&] { return log(again).substr(before); };
  ASSERT_TRUE(eventually([&] { return since().find("event=activated") != std::string::npos; }, 20s))
      << since();
  EXPECT_EQ(callAction("refresh"), 0);
  EXPECT_TRUE(eventually(
      [&] { return since().find("event=reading_failed kind=not_installed") != std::string::npos; },
      10s))
      << since();
  EXPECT_EQ(since().find("event=reading_shown"), std::string::npos) << since();
}

// A claude signed in without a subscription: the helper's answer takes the earlier account's
// reading off the window.
TEST_F(GaugeAppProcess, NoRateLimitsWithdrawsTheEarlierAccountsReading) {
  ASSERT_FALSE(busAddress_.empty());
  startHelper();
  const size_t app = startAppWithAReading();
  stopHelper();
  startHelper(R"({"rate_limits_available":false,"rate_limits":null})");

  ASSERT_EQ(callAction("refresh"), 0) << readFile(dir_ / "gdbus.log").value_or("");
  EXPECT_TRUE(eventually(
      [&] {
        return log(app).find("event=reading_failed code=limits_not_applicable") !=
               std::string::npos;
      },
      60s))
      << log(app) << readFile(dir_ / "helper.log").value_or("");
  // Logged just after the failure, which the test may have read before it.
  EXPECT_TRUE(eventually(
      [&] {
        const std::string events = log(app);
        return events.find("event=reading_withdrawn",
                           events.find("event=reading_failed code=limits_not_applicable")) !=
               std::string::npos;
      },
      10s))
      << log(app);
}

TEST_F(GaugeAppProcess, ASecondStartActivatesTheFirstAndHandsOverItsMailbox) {
  ASSERT_FALSE(busAddress_.empty());
  const size_t first = startApp();
  ASSERT_TRUE(eventually([&] { return count(log(first), "event=activated") == 1; }, 20s))
      << log(first);

  EXPECT_EQ(runApp({}, dir_ / "second.log"), 0) << readFile(dir_ / "second.log").value_or("");
  EXPECT_TRUE(eventually([&] { return count(log(first), "event=activated") == 2; }, 10s))
      << log(first);

  // A path, as a desktop entry's %U may give it, arrives as an Open of its file URI.
  EXPECT_EQ(runApp({dir_.mailbox()}, dir_ / "third.log"), 0)
      << readFile(dir_ / "third.log").value_or("");
  EXPECT_TRUE(eventually(
      [&] {
        return readFile(settingsFile()).value_or("").find("mailbox=" + dir_.mailbox()) !=
               std::string::npos;
      },
      10s))
      << log(first);
  EXPECT_EQ(count(log(first), "event=mailbox_opened"), 1u) << log(first);
  // Neither later start built a window of its own or asked for a reading.
  EXPECT_EQ(readFile(dir_ / "second.log").value_or("").find("event="), std::string::npos);
  EXPECT_EQ(readFile(dir_ / "third.log").value_or("").find("event="), std::string::npos);
}

TEST_F(GaugeAppProcess, ActionsRefreshAndQuit) {
  ASSERT_FALSE(busAddress_.empty());
  const size_t app = startApp();
  ASSERT_TRUE(eventually([&] { return count(log(app), "event=activated") == 1; }, 20s)) << log(app);
  const std::vector<std::string> target = {
      "--dest",        "com.brenlo.lumoGauge",
      "--object-path", "/com/brenlo/lumoGauge",
      "--method",      "org.freedesktop.Application.ActivateAction"};
  auto action = [&](const std::string& name) {
    std::vector<std::string> arguments = target;
    arguments.insert(arguments.end(), {name, "[]", "{}"});
    return gdbus(arguments);
  };
  EXPECT_NE(action("no_such_action"), 0);
  EXPECT_EQ(action("refresh"), 0);
  EXPECT_TRUE(eventually(
      [&] { return log(app).find("event=reading_requested kind=explicit") != std::string::npos; },
      10s))
      << log(app);
  EXPECT_EQ(action("quit"), 0);
  auto status = apps_[app].wait(20s);
  ASSERT_TRUE(status.has_value()) << "still running after the quit action";
  EXPECT_EQ(testsupport::exitCode(*status), 0);
  apps_.clear();
}

TEST_F(GaugeAppProcess, EndsWithItsSessionBus) {
  ASSERT_FALSE(busAddress_.empty());
  const size_t app = startApp();
  ASSERT_TRUE(eventually([&] { return count(log(app), "event=activated") == 1; }, 20s)) << log(app);
  bus_.reset();
  auto status = apps_[app].wait(20s);
  ASSERT_TRUE(status.has_value()) << "still running without its session";
  EXPECT_EQ(testsupport::exitCode(*status), 0);
  EXPECT_NE(log(app).find("event=bus_lost"), std::string::npos) << log(app);
  apps_.clear();
}

TEST_F(GaugeAppProcess, WithATrayTheWindowWaitsForItsFirstShow) {
  ASSERT_FALSE(busAddress_.empty());
  // Qt's offscreen platform has no tray: a display of the test's own.
  startDisplay();
  ASSERT_FALSE(display_.empty());
  const std::string trayItems = startTrayHost();
  // As the session bus starts it: the tray icon alone.
  const size_t app = startApp({"--gapplication-service"});
  ASSERT_TRUE(eventually([&] { return !readFile(trayItems).value_or("").empty(); }, 20s))
      << log(app);
  EXPECT_EQ(log(app).find("event=window_built"), std::string::npos) << log(app);

  ASSERT_EQ(callActivate(), 0) << readFile(dir_ / "gdbus.log").value_or("");
  ASSERT_TRUE(eventually([&] { return count(log(app), "event=activated") == 1; }, 20s)) << log(app);
  EXPECT_EQ(count(log(app), "event=window_built"), 1u) << log(app);
  // Shown again, it is the same window.
  ASSERT_EQ(callActivate(), 0);
  ASSERT_TRUE(eventually([&] { return count(log(app), "event=activated") == 2; }, 20s)) << log(app);
  EXPECT_EQ(count(log(app), "event=window_built"), 1u) << log(app);
}

TEST_F(GaugeAppProcess, OnX11TheWindowCarriesTheStartupIdItsDesktopClassAndTheAppIcon) {
  ASSERT_FALSE(busAddress_.empty());
  startDisplay();
  ASSERT_FALSE(display_.empty());
  const size_t app = startApp({"--gapplication-service"});
  ASSERT_TRUE(eventually([&] { return ping() == 0; }, 20s)) << log(app);
  EXPECT_EQ(gaugeWindowLine(), "") << "a window before the first show";

  // The installer's hand-over as GIO makes it, with the launcher's startup id.
  const std::string startupId = "lumo-test-launch-7_TIME4242";
  ASSERT_EQ(callOpen("file://" + dir_.mailbox(), "{'desktop-startup-id': <'" + startupId + "'>}"),
            0)
      << readFile(dir_ / "gdbus.log").value_or("");
  // The window is listed as soon as it exists; the startup id is set on it just after.
  std::string line;
  std::string window;
  auto startupIdOf = [&](const std::string& id) {
    return x11Answer({"/usr/bin/xprop", "-id", id, "-notype", "_NET_STARTUP_ID"});
  };
  ASSERT_TRUE(eventually(
      [&] {
        line = gaugeWindowLine();
        if (line.empty()) return false;
        const size_t begin = line.find_first_not_of(' ');
        window = line.substr(begin, line.find(" \"") - begin);
        return startupIdOf(window) == "_NET_STARTUP_ID = \"" + startupId + "\"\n";
      },
      20s))
      << log(app) << line << startupIdOf(window).value_or("(no answer)");
  auto startupProperty = [&] { return startupIdOf(window).value_or(""); };

  // A second start, as a launcher runs the desktop entry's Exec, hands its own id over.
  const std::string secondId = "lumo-test-launch-8_TIME4343";
  EXPECT_EQ(runApp({}, dir_ / "second.log", {"DESKTOP_STARTUP_ID=" + secondId}), 0)
      << readFile(dir_ / "second.log").value_or("");
  EXPECT_TRUE(eventually(
      [&] { return startupProperty() == "_NET_STARTUP_ID = \"" + secondId + "\"\n"; }, 10s))
      << startupProperty();
  // The window, shown already, takes the focus at the time of the click the id names: this
  // process itself saw no input.
  auto userTime = [&] {
    return x11Query({"/usr/bin/xprop", "-id", window, "-notype", "_NET_WM_USER_TIME"});
  };
  EXPECT_TRUE(eventually([&] { return userTime() == "_NET_WM_USER_TIME = 4343\n"; }, 10s))
      << userTime();

  // WM_CLASS is ("instance" "class"); the class is what StartupWMClass names.
  const std::string entry =
      readFile(std::string(LUMOGAUGE_APP_DATA_DIR) + "/applications/com.brenlo.lumoGauge.desktop")
          .value_or("");
  const size_t key = entry.find("\nStartupWMClass=");
  ASSERT_NE(key, std::string::npos) << entry;
  const std::string named = entry.substr(key + 16, entry.find('\n', key + 1) - key - 16);
  EXPECT_NE(line.find("(\"lumogauge-app\" \"" + named + "\")"), std::string::npos) << line;

  // The icon is the application's (its dark face), not the tray's grey tile: every size of it
  // holds the face's colour and none the tile's.
  const std::string icon = x11Query(
      {"/usr/bin/xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32x", "_NET_WM_ICON"});
  EXPECT_NE(icon.find("0xff1f2937"), std::string::npos) << icon.substr(0, 400);
  EXPECT_EQ(icon.find("0xff7a7a80"), std::string::npos) << icon.substr(0, 400);
}

// What Open refuses: the caller is told InvalidArgs and nothing is stored; the application
// goes on serving.
struct OpenCase {
  std::string name;
  friend void PrintTo(const OpenCase& row, std::ostream* out) { *out << row.name; }
  // The gdbus array of URIs; MAILBOX stands for the test's private mailbox directory and
  // DIR for the test's directory.
  std::string uris;
  bool accepted = false;
};

const std::vector<OpenCase> kOpenCases = {
    {.name = "private_directory_taken", .uris = "['file://MAILBOX']", .accepted = true},
    {.name = "no_uri", .uris = "@as []"},
    {.name = "two_uris", .uris = "['file://MAILBOX', 'file://MAILBOX']"},
    {.name = "empty_uri", .uris = "['']"},
    {.name = "http", .uris = "['http://example.com/MAILBOX']"},
    {.name = "mailto", .uris = "['mailto:user@example.com']"},
    {.name = "bare_path", .uris = "['MAILBOX']"},
    {.name = "relative", .uris = "['file:mailbox']"},
    {.name = "query", .uris = "['file://MAILBOX?x=1']"},
    {.name = "empty_query", .uris = "['file://MAILBOX?']"},
    {.name = "fragment", .uris = "['file://MAILBOX#top']"},
    {.name = "undecodable_bytes", .uris = "['file://DIR/%FF%FE']"},
    {.name = "over_4_kib", .uris = "['file://MAILBOX/" + std::string(4100, 'm') + "']"},
    {.name = "missing_directory", .uris = "['file://DIR/missing']"},
    {.name = "directory_of_another_user", .uris = "['file:///etc']"},
    {.name = "link_to_the_mailbox", .uris = "['file://DIR/link']"},
    {.name = "group_writable_directory", .uris = "['file://DIR/shared']"},
    {.name = "regular_file", .uris = "['file://DIR/file']"},
};

class GaugeAppOpen : public GaugeAppProcess, public testing::WithParamInterface<OpenCase> {
 protected:
  std::string spelled(std::string text) const {
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"MAILBOX", dir_.mailbox()}, {"DIR", dir_.path()}}) {
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), value);
        at += value.size();
      }
    }
    return text;
  }
};

TEST_P(GaugeAppOpen, AnswersAndStoresOnlyAPrivateDirectory) {
  ASSERT_FALSE(busAddress_.empty());
  ASSERT_EQ(::symlink(dir_.mailbox().c_str(), (dir_ / "link").c_str()), 0);
  testsupport::makeDirectories(dir_ / "shared");
  ASSERT_EQ(::chmod((dir_ / "shared").c_str(), 0770), 0);
  testsupport::writeFile(dir_ / "file", "");
  const size_t app = startApp({"--gapplication-service"});
  ASSERT_TRUE(eventually([&] { return ping() == 0; }, 20s)) << log(app);

  const int status = callOpenWith(spelled(GetParam().uris));
  if (GetParam().accepted) {
    EXPECT_EQ(status, 0) << gdbusLog();
    EXPECT_TRUE(eventually(
        [&] {
          return readFile(settingsFile()).value_or("").find("mailbox=" + dir_.mailbox()) !=
                 std::string::npos;
        },
        10s))
        << log(app);
  } else {
    EXPECT_NE(status, 0);
    EXPECT_NE(gdbusLog().find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos)
        << gdbusLog();
    EXPECT_EQ(ping(), 0) << "the application stopped serving";
    EXPECT_EQ(readFile(settingsFile()).value_or("").find("mailbox="), std::string::npos)
        << readFile(settingsFile()).value_or("");
    EXPECT_EQ(log(app).find("event=mailbox_opened"), std::string::npos) << log(app);
  }
}

INSTANTIATE_TEST_SUITE_P(All, GaugeAppOpen, testing::ValuesIn(kOpenCases), testsupport::CaseName());

// Started by the bus with nothing to show and no tray, the application ends once idle; a
// call restarts the wait, and a shown window keeps it running.
TEST_F(GaugeAppProcess, AServiceWithNothingShownEndsWhenIdle) {
  ASSERT_FALSE(busAddress_.empty());
  const size_t app = startApp({"--gapplication-service"}, {"LUMOGAUGE_APP_INACTIVITY_MS=1500"});
  ASSERT_TRUE(eventually([&] { return ping() == 0; }, 20s)) << log(app);
  // A refused call is a call too.
  EXPECT_NE(callOpenWith("@as []"), 0);
  auto status = apps_[app].wait(30s);
  ASSERT_TRUE(status.has_value()) << "still running with nothing shown";
  EXPECT_EQ(testsupport::exitCode(*status), 0);
  EXPECT_NE(log(app).find("event=idle_exit"), std::string::npos) << log(app);
  apps_.clear();
}

TEST_F(GaugeAppProcess, AShownWindowKeepsTheServiceRunning) {
  ASSERT_FALSE(busAddress_.empty());
  const size_t app = startApp({"--gapplication-service"}, {"LUMOGAUGE_APP_INACTIVITY_MS=300"});
  ASSERT_TRUE(eventually([&] { return ping() == 0; }, 20s)) << log(app);
  ASSERT_EQ(callActivate(), 0) << gdbusLog();
  ASSERT_TRUE(eventually([&] { return count(log(app), "event=activated") == 1; }, 20s)) << log(app);
  // Many times the limit: the window is what the user sees, so the application stays.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(ping(), 0) << log(app);
  EXPECT_EQ(log(app).find("event=idle_exit"), std::string::npos) << log(app);
}

// A usage report of the fake official program: the 5-hour window at `fivePercent` and the
// 7-day window at `sevenPercent`, resetting in three hours and in three days.
std::string rateReport(int fivePercent, int sevenPercent) {
  using namespace std::chrono;
  auto at = [](system_clock::time_point when) {
    const std::time_t seconds = system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:00Z", &utc);
    return std::string(text);
  };
  // On the minute, so that every report of the test names the same periods.
  static const auto now = floor<minutes>(system_clock::now());
  return R"({"rate_limits":{"five_hour":{"resets_at":")" + at(now + 3h) + R"(","utilization":)" +
         std::to_string(fivePercent) + R"(},"seven_day":{"resets_at":")" + at(now + 72h) +
         R"(","utilization":)" + std::to_string(sevenPercent) +
         R"(}},"rate_limits_available":true})";
}

// Readings rising ten points at a time give one alert at 80 % and one at 95 % from a real
// notification server (dunst, on the test's bus and display), none again after a restart;
// a click on an alert brings the window.
TEST_F(GaugeAppProcess, AlertsAtEachThresholdOncePerPeriodAlsoAfterARestart) {
  ASSERT_FALSE(busAddress_.empty());
  startDisplay();
  ASSERT_FALSE(display_.empty());
  // dunst runs this for every notification it receives, with the notification's fields.
  const std::string received = dir_ / "received";
  testsupport::writeFile(dir_ / "record.sh",
                         "#!/bin/sh\nprintf '%s|%s|%s|%s|%s\\n' \"$DUNST_APP_NAME\" "
                         "\"$DUNST_SUMMARY\" \"$(printf '%s' \"$DUNST_BODY\" | tr '\\n' ' ')\" "
                         "\"$DUNST_URGENCY\" \"$DUNST_DESKTOP_ENTRY\" >> " +
                             received + "\n",
                         0700);
  // Shown until acted on, so that the test can click one.
  testsupport::writeFile(dir_ / "dunstrc",
                         "[urgency_normal]\ntimeout = 0\n[urgency_critical]\ntimeout = 0\n"
                         "[record]\nsummary = \"*\"\nscript = " +
                             dir_ / "record.sh" + "\n");
  Process dunst = Process::startAsRunUser({"/usr/bin/dunst", "-config", dir_ / "dunstrc"},
                                          environment(), {.stderrPath = dir_ / "dunst.log"});
  ASSERT_TRUE(eventually(
      [&] {
        return gdbus({"--dest", "org.freedesktop.Notifications", "--object-path",
                      "/org/freedesktop/Notifications", "--method",
                      "org.freedesktop.Notifications.GetServerInformation"}) == 0;
      },
      20s))
      << readFile(dir_ / "dunst.log").value_or("");
  auto lines = [&] {
    std::vector<std::string> out;
    std::string text = readFile(received).value_or("");
    for (size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
      out.push_back(text.substr(begin, end - begin));
    }
    return out;
  };
  // Each reading is a new helper's answer to a refresh.
  auto readingAt = [&](size_t app, int fivePercent, int sevenPercent) {
    stopHelper();
    startHelper(rateReport(fivePercent, sevenPercent));
    const size_t shown = count(log(app), "event=reading_shown");
    ASSERT_EQ(callAction("refresh"), 0) << gdbusLog();
    ASSERT_TRUE(eventually([&] { return count(log(app), "event=reading_shown") > shown; }, 60s))
        << log(app) << readFile(dir_ / "helper.log").value_or("");
  };

  startHelper(rateReport(60, 10));
  const size_t first = startAppWithAReading();
  for (int percent : {70, 80, 90, 100}) readingAt(first, percent, 10);
  ASSERT_TRUE(eventually([&] { return lines().size() >= 2; }, 20s)) << log(first);
  const std::string prefix = "lumoGauge|5 小时：";
  ASSERT_EQ(lines().size(), 2u) << log(first);
  EXPECT_TRUE(lines()[0].starts_with(prefix + "已用 80%|")) << lines()[0];
  EXPECT_TRUE(lines()[0].ends_with("|NORMAL|com.brenlo.lumoGauge")) << lines()[0];
  // "3 小时后重置" or, once a minute has passed since the report, "2 小时 59 分钟后重置".
  EXPECT_NE(lines()[0].find("后重置（"), std::string::npos) << lines()[0];
  EXPECT_TRUE(lines()[1].starts_with(prefix + "已用 100%|")) << lines()[1];
  EXPECT_TRUE(lines()[1].ends_with("|CRITICAL|com.brenlo.lumoGauge")) << lines()[1];
  // The app logs a sent alert when the server's answer arrives, which may come after the
  // server has shown it.
  EXPECT_TRUE(eventually(
      [&] { return count(log(first), "event=alert_sent window=five_hour alert=95") == 1; }, 10s))
      << log(first);
  EXPECT_EQ(count(log(first), "event=alert_sent window=five_hour alert=80"), 1u) << log(first);

  // A click on the alert brings the window, as an activation does.
  const size_t activations = count(log(first), "event=activated");
  ASSERT_EQ(testsupport::runToCompletion({"/usr/bin/dunstctl", "action", "0"}, environment(), {}),
            0);
  EXPECT_TRUE(eventually([&] { return count(log(first), "event=activated") > activations; }, 10s))
      << log(first);
  EXPECT_EQ(count(log(first), "event=alert_clicked"), 1u) << log(first);

  // Started again, the same readings send nothing; the 7-day window's first alert shows that
  // the readings before it were checked.
  apps_[first].signal(SIGTERM);
  ASSERT_TRUE(apps_[first].wait(10s).has_value());
  apps_.clear();
  // The next start logs to the same file: what it finds there is its own.
  std::filesystem::rename(appLog(first), dir_ / "app-before-restart.log");
  const size_t again = startAppWithAReading();
  readingAt(again, 100, 85);
  ASSERT_TRUE(eventually([&] { return lines().size() >= 3; }, 20s)) << log(again);
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_TRUE(lines()[2].starts_with("lumoGauge|7 天：已用 85%|")) << lines()[2];
}

}  // namespace
