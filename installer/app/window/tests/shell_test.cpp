// The application shell: quitting is refused while an operation runs, by every route, and
// allowed at once otherwise; the automatic flow starts once.

#include <QCoreApplication>
#include <QKeySequence>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include "installer/app/window/tests/window_harness.h"
#include "tests/support/case_name.h"

namespace windowtest {
namespace {

enum class Route { closeWindow, quitShortcut, quitButton };

/// Runs the application's event loop, asks to quit by `route`, and reports whether the
/// application quit. The loop ends right after the quit request was handled either way.
bool quitBy(WindowHarness& window, Route route) {
  // The application sees the quit request as a Quit event (the window's close leads to one
  // once the last window is gone); right after it has been handled the loop ends either way.
  class QuitWatcher : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == qApp && event->type() == QEvent::Quit) {
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(7); });
      }
      return false;
    }
  } watcher;
  qApp->installEventFilter(&watcher);
  QTimer::singleShot(0, &watcher, [&] {
    switch (route) {
      case Route::closeWindow:
        // A refused close ends nothing, so say so once it has been refused.
        if (!window.window().close()) QCoreApplication::exit(7);
        break;
      case Route::quitShortcut:
        QTest::keySequence(&window.window(), QKeySequence(QKeySequence::Quit));
        break;
      case Route::quitButton:
        window.click("quitButton");
        break;
    }
  });
  const int code = QCoreApplication::exec();
  qApp->removeEventFilter(&watcher);
  return code == 0;
}

struct Case {
  const char* name;
  Route route;
  bool installed;  // the quit button is shown only when not installed
};

const Case kCases[] = {
    {"close_window", Route::closeWindow, false},
    {"quit_shortcut", Route::quitShortcut, true},
    {"quit_button", Route::quitButton, false},
};

class ShellQuit : public ::testing::TestWithParam<Case> {};

TEST_P(ShellQuit, RefusedWhileAnInstallRuns) {
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  ASSERT_TRUE(window.model().busy());
  EXPECT_FALSE(window.app().delegate().shouldTerminate());
  EXPECT_FALSE(quitBy(window, GetParam().route));
  EXPECT_TRUE(window.window().isVisible());
  EXPECT_TRUE(window.model().busy());
}

TEST_P(ShellQuit, AllowedAtOnceWhenNothingRuns) {
  Scenario scenario;
  scenario.installed = GetParam().installed;
  scenario.savedInstallation = GetParam().installed;
  scenario.holdScript = true;
  WindowHarness window(scenario);
  window.show();
  window.releaseScript();
  ASSERT_FALSE(window.model().busy());
  EXPECT_TRUE(quitBy(window, GetParam().route));
}

INSTANTIATE_TEST_SUITE_P(Routes, ShellQuit, ::testing::ValuesIn(kCases), testsupport::CaseName());

TEST(Shell, QuitAllowedBeforeTheWindowAppeared) {
  WindowHarness window({.installed = false, .holdScript = true});
  EXPECT_EQ(window.app().delegate().model(), nullptr);
  EXPECT_TRUE(window.app().delegate().shouldTerminate());
  // Quitting with no window shown ends the loop at once.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(Shell, QuitAllowedOnceTheInstallFinished) {
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  EXPECT_EQ(window.app().delegate().model(), &window.model());
  ASSERT_FALSE(window.app().delegate().shouldTerminate());
  window.releaseScript();
  EXPECT_TRUE(window.app().delegate().shouldTerminate());
  EXPECT_TRUE(quitBy(window, Route::quitShortcut));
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

TEST(Shell, ContentGoingAwayCancelsTheRunningScript) {
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  ASSERT_EQ(window.operations.runs.size(), 1u);
  window.window().hide();
  EXPECT_TRUE(window.operations.runs[0].stop.stop_requested());
  window.releaseScript();
  EXPECT_FALSE(window.model().busy());
  EXPECT_EQ(window.model().failure(), installer::InstallerFailure::installFailed);
}

}  // namespace
}  // namespace windowtest
