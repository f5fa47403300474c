// The application shell: quitting is refused while an operation runs, by every route, and
// allowed at once otherwise; the automatic flow starts once.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QKeySequence>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/app/window/single_instance.h"
#include "installer/app/window/tests/window_harness.h"
#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"
#include "tests/support/x_display.h"

namespace windowtest {
namespace {

enum class Route { closeWindow, quitShortcut, quitButton };

/// Sees the application's Quit events that get past the shell's refusal. Made before the
/// shell, so that it filters after the shell's own application filter.
class QuitWatcher : public QObject {
 public:
  QuitWatcher() { QCoreApplication::instance()->installEventFilter(this); }
  ~QuitWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) quitting_ = true;
    return false;
  }

  /// Runs the event loop, asks to quit by `route`, and tells whether the application quit.
  bool quitBy(WindowHarness& window, Route route) {
    quitting_ = false;
    QTimer::singleShot(0, this, [this, &window, route] {
      request(window, route);
      // Queued after whatever the request queued: by then the quit went ahead or was refused.
      QMetaObject::invokeMethod(
          this, [this] { QCoreApplication::exit(quitting_ ? 0 : 7); }, Qt::QueuedConnection);
    });
    return QCoreApplication::exec() == 0 && quitting_;
  }

 private:
  static void request(WindowHarness& window, Route route) {
    switch (route) {
      case Route::closeWindow:
        window.window().close();
        break;
      case Route::quitShortcut:
        // The key itself is the platform's (StandardKey.Quit, Ctrl+Q on Linux desktops; the
        // offscreen platform has none), so trigger the shortcut as its key would.
        QMetaObject::invokeMethod(window.object("quitShortcut"), "activated");
        break;
      case Route::quitButton:
        window.click("quitButton");
        break;
    }
  }

  bool quitting_ = false;
};

struct QuitCase {
  const char* name;
  Route route;
};

void PrintTo(const QuitCase& row, std::ostream* out) {
  *out << row.name;
}

const QuitCase kQuitCases[] = {
    {"close_window", Route::closeWindow},
    {"quit_shortcut", Route::quitShortcut},
    {"quit_button", Route::quitButton},  // last: the one route that cannot ask while busy
};

class ShellQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ShellQuit, RefusedWhileAnInstallRuns) {
  QuitWatcher watcher;
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  ASSERT_TRUE(window.model().busy());
  EXPECT_FALSE(window.app().delegate().shouldTerminate());
  if (GetParam().route == Route::quitButton) {
    // The whole button row waits while busy: the click reaches nothing.
    EXPECT_FALSE(window.enabled("quitButton"));
  } else {
    EXPECT_FALSE(watcher.quitBy(window, GetParam().route));
  }
  EXPECT_TRUE(window.window().isVisible());
  EXPECT_TRUE(window.model().busy());
}

TEST_P(ShellQuit, AllowedAtOnceWhenNothingRuns) {
  QuitWatcher watcher;
  WindowHarness window({.installed = false, .program = false});
  window.show();
  ASSERT_FALSE(window.model().busy());
  EXPECT_TRUE(watcher.quitBy(window, GetParam().route));
}

// The routes that can ask while busy; the quit button waits with the rest of its row.
class ShellQuitWhileBusy : public ShellQuit {};

// Refused, the request is not forgotten: the status line says so, and the window closes once
// the operation is over.
TEST_P(ShellQuitWhileBusy, RefusedThenDoneWhenTheOperationEnds) {
  QuitWatcher watcher;
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  ASSERT_FALSE(watcher.quitBy(window, GetParam().route));
  ASSERT_TRUE(window.model().busy());
  EXPECT_TRUE(window.shown("runningStatus"));
  EXPECT_EQ(window.text("runningStatus"), "正在安装刷新助手… 操作完成后将关闭此窗口。");

  QTimer::singleShot(0, [&window] { window.releaseScript(); });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(9); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(window.model().busy());
  EXPECT_FALSE(window.model().hasFailure());
}

INSTANTIATE_TEST_SUITE_P(Routes, ShellQuit, ::testing::ValuesIn(kQuitCases),
                         testsupport::CaseName());
INSTANTIATE_TEST_SUITE_P(Routes, ShellQuitWhileBusy,
                         ::testing::ValuesIn(std::begin(kQuitCases), std::end(kQuitCases) - 1),
                         testsupport::CaseName());

TEST(Shell, QuitAllowedBeforeTheWindowAppeared) {
  WindowHarness window({.installed = false, .holdScript = true});
  EXPECT_EQ(window.app().delegate().model(), nullptr);
  EXPECT_TRUE(window.app().delegate().shouldTerminate());
  // Quitting with no window shown ends the loop at once.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(Shell, QuitAllowedOnceTheInstallFinished) {
  QuitWatcher watcher;
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  EXPECT_EQ(window.app().delegate().model(), &window.model());
  ASSERT_FALSE(window.app().delegate().shouldTerminate());
  window.releaseScript();
  EXPECT_TRUE(window.app().delegate().shouldTerminate());
  EXPECT_TRUE(watcher.quitBy(window, Route::quitShortcut));
}

TEST(Shell, ShowingTheWindowAgainStartsNothingNew) {
  WindowHarness window({.installed = false});
  window.show();
  ASSERT_EQ(window.operations.runs.size(), 1u);
  window.window().hide();
  window.app().delegate().setModel(nullptr);
  window.window().show();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.operations.runs.size(), 1u);
  EXPECT_EQ(window.app().delegate().model(), &window.model());
}

TEST(Shell, ContentGoingAwayCancelsTheStartTasksScript) {
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  ASSERT_EQ(window.operations.runs.size(), 1u);
  window.window().hide();
  EXPECT_TRUE(window.operations.runs[0].stop.stop_requested());
  window.releaseScript();
  EXPECT_FALSE(window.model().busy());
  EXPECT_EQ(window.model().failure(), installer::InstallerFailure::installFailed);
}

TEST(Shell, ContentGoingAwayLeavesAReinstallTheUserStarted) {
  WindowHarness window({.installed = true, .savedInstallation = true, .holdScript = true});
  window.show();
  ASSERT_EQ(window.operations.deliveries.size(), 1u);  // the start task returned at once
  window.click("settingsButton");
  window.click("reinstallButton");
  ASSERT_EQ(window.operations.runs.size(), 1u);
  window.window().hide();
  EXPECT_FALSE(window.operations.runs[0].stop.stop_requested());
  EXPECT_TRUE(window.model().busy());
  window.releaseScript();
  EXPECT_FALSE(window.model().busy());
  EXPECT_FALSE(window.model().hasFailure());
  EXPECT_EQ(window.operations.deliveries.size(), 2u);
}

// Over a private session bus: the first start owns the installer's name, and a later one, in
// this process or as the real executable, brings the first window forward and goes.
TEST(Shell, ASecondStartBringsTheFirstWindowForwardAndExits) {
  using installer::SingleInstance;
  using namespace std::chrono_literals;
  testsupport::TempDir dir("lumo-instance");
  testsupport::makeDirectories(dir / "data");
  testsupport::makeDirectories(dir / "home");
  auto bus = testsupport::startSessionBus(dir.path(), dir / "data", /*asUser=*/false, 10s);
  ASSERT_FALSE(bus.address.empty());
  const QString address = QString::fromStdString(bus.address);
  {
    QDBusConnection firstBus = QDBusConnection::connectToBus(address, "lumo-first");
    QDBusConnection laterBus = QDBusConnection::connectToBus(address, "lumo-later");
    ASSERT_TRUE(firstBus.isConnected());
    SingleInstance first(firstBus, dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::Start::first);

    WindowHarness window({.installed = true, .savedInstallation = true});
    window.show();
    QStringList tokens;
    QObject::connect(&first, &SingleInstance::activationRequested,
                     [&](const QString& token) { tokens << token; });
    QObject::connect(&first, &SingleInstance::activationRequested, &window.app(),
                     &LumoGaugeHelperInstallerApp::raise);

    SingleInstance later(laterBus, dir.path());
    EXPECT_EQ(later.claim("token-of-the-first-click"), SingleInstance::Start::handedOver);
    EXPECT_EQ(tokens, QStringList{"token-of-the-first-click"});

    // The real executable, started as a launcher starts it, ends once the first answered.
    testsupport::makeDirectories(dir / "machine");
    auto startExecutable = [&](const std::vector<std::string>& environment,
                               const std::string& log) {
      std::vector<std::string> variables{
          "HOME=" + dir / "home", "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + bus.address,
          "XDG_RUNTIME_DIR=" + dir.path(), "GSETTINGS_BACKEND=memory"};
      variables.insert(variables.end(), environment.begin(), environment.end());
      auto started = testsupport::Process::start(
          testsupport::onPrivateMachine(dir / "machine", {LUMO_INSTALLER_EXECUTABLE}), variables,
          {.stderrPath = log});
      std::optional<int> status;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (status = started.wait(0ms)).has_value(); }, 30000))
          << testsupport::readFile(log).value_or("");
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
          << testsupport::readFile(log).value_or("");
    };

    window.window().showMinimized();
    startExecutable({"QT_QPA_PLATFORM=offscreen", "XDG_ACTIVATION_TOKEN=token-of-the-click"},
                    dir / "second.log");
    // The desktop's proof of the click reached the first, for its window's activation, and
    // stays in no environment a program the installer starts inherits.
    EXPECT_EQ(tokens, (QStringList{"token-of-the-first-click", "token-of-the-click"}));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));
    EXPECT_FALSE(window.window().windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.window().isVisible());

    // On X11, Qt takes the startup id out of the environment as it starts: the start hands
    // over the one it kept from before.
    auto display = testsupport::startXDisplay();
    ASSERT_FALSE(display.name.empty());
    startExecutable({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.name,
                     "DESKTOP_STARTUP_ID=lumo-test-launch-9_TIME4444"},
                    dir / "third.log");
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens.back(), "lumo-test-launch-9_TIME4444");
    // Nothing started again: the first window's own return is the only one.
    EXPECT_EQ(window.operations.deliveries.size(), 1u);
    EXPECT_TRUE(window.operations.runs.empty());
  }
  QDBusConnection::disconnectFromBus("lumo-first");
  QDBusConnection::disconnectFromBus("lumo-later");
}

// Two sessions of one user, or starts without any bus: the lock in the user's runtime directory
// keeps them to one installer.
TEST(Shell, OneInstallerPerUserAlsoWithoutASessionBus) {
  using installer::SingleInstance;
  using namespace std::chrono_literals;
  // The lock's directory must be the test process's own, as a runtime directory is.
  std::string runtime = "/tmp/lumo-runtime-XXXXXX";
  ASSERT_NE(::mkdtemp(runtime.data()), nullptr);
  testsupport::TempDir dir("lumo-no-bus");
  testsupport::makeDirectories(dir / "machine");
  {
    const QDBusConnection none(QStringLiteral("lumo-never-connected"));
    ASSERT_FALSE(none.isConnected());
    SingleInstance first(none, runtime);
    ASSERT_EQ(first.claim({}), SingleInstance::Start::first);
    SingleInstance later(none, runtime);
    EXPECT_EQ(later.claim({}), SingleInstance::Start::handedOver);

    auto second = testsupport::Process::start(
        testsupport::onPrivateMachine(dir / "machine", {LUMO_INSTALLER_EXECUTABLE}),
        {"HOME=" + runtime, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
         "XDG_RUNTIME_DIR=" + runtime, "GSETTINGS_BACKEND=memory"},
        {.stderrPath = dir / "second.log"});
    std::optional<int> status;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (status = second.wait(0ms)).has_value(); }, 30000))
        << testsupport::readFile(dir / "second.log").value_or("");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_NE(testsupport::readFile(dir / "second.log").value_or("").find("already open"),
              std::string::npos);
  }
  // The first gone, the next start is the first again.
  {
    SingleInstance next(QDBusConnection(QStringLiteral("lumo-never-connected")), runtime);
    EXPECT_EQ(next.claim({}), SingleInstance::Start::first);
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace windowtest
