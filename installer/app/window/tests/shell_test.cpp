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
/// application quit.
bool quitBy(WindowHarness& window, Route route) {
  // A quit reaches the application as a Quit event. Once it has been handled, the window is
  // still there exactly when the quit was refused; then end the loop by hand.
  class QuitWatcher : public QObject {
   public:
    explicit QuitWatcher(QWindow& window) : window_(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == qApp && event->type() == QEvent::Quit) {
        QTimer::singleShot(0, this, [this] {
          if (window_.isVisible()) QCoreApplication::exit(7);
        });
      }
      return false;
    }

   private:
    QWindow& window_;
  } watcher(window.window());
  qApp->installEventFilter(&watcher);
  QTimer::singleShot(0, &watcher, [&] {
    switch (route) {
      case Route::closeWindow:
        // A refused close sends no Quit event.
        if (!window.window().close()) QCoreApplication::exit(7);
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
  });
  // Only a route that never reaches the application needs this.
  QTimer::singleShot(std::chrono::seconds(10), &watcher, [] { QCoreApplication::exit(9); });
  const int code = QCoreApplication::exec();
  qApp->removeEventFilter(&watcher);
  EXPECT_NE(code, 9) << "the quit request never reached the application";
  return code == 0;
}

struct Case {
  const char* name;
  Route route;
};

const Case kCases[] = {
    {"close_window", Route::closeWindow},
    {"quit_shortcut", Route::quitShortcut},
    {"quit_button", Route::quitButton},
};

class ShellQuit : public ::testing::TestWithParam<Case> {};

TEST_P(ShellQuit, RefusedWhileAnInstallRuns) {
  WindowHarness window({.installed = false, .holdScript = true});
  window.show();
  ASSERT_TRUE(window.model().busy());
  EXPECT_FALSE(window.app().delegate().shouldTerminate());
  if (GetParam().route == Route::quitButton) {
    // The whole button row waits while busy: the click reaches nothing.
    EXPECT_FALSE(window.enabled("quitButton"));
  } else {
    EXPECT_FALSE(quitBy(window, GetParam().route));
  }
  EXPECT_TRUE(window.window().isVisible());
  EXPECT_TRUE(window.model().busy());
}

TEST_P(ShellQuit, AllowedAtOnceWhenNothingRuns) {
  WindowHarness window({.installed = false, .program = false});
  window.show();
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
