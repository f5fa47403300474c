// One picture of the window per state, for the README and for looking at: written to
// $LUMO_SCREENSHOT_DIR, or to the build tree's "screenshots" directory.

#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QTest>

#include "installer/app/window/tests/window_harness.h"
#include "tests/support/case_name.h"

namespace windowtest {
namespace {

// Lets fades and popup transitions finish before the picture is taken.
constexpr int kSettleMilliseconds = 400;

QString screenshotDirectory() {
  // An unset variable and one set to nothing both read as an empty string, so either one falls
  // back to the default directory.
  const QString chosen = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
  return chosen.isEmpty() ? QStringLiteral(LUMO_SCREENSHOT_DEFAULT_DIR) : chosen;
}

class Screenshot : public ::testing::TestWithParam<WindowState> {};

TEST_P(Screenshot, WritesThePictureOfTheState) {
  const WindowState& state = GetParam();
  WindowHarness window(state.scenario);
  window.show();
  // Empty for the states that the start alone reaches; the others click their way there once the
  // window is active.
  if (state.afterStart) state.afterStart(window);
  QTest::qWait(kSettleMilliseconds);

  const QImage picture = window.window().grabWindow();
  ASSERT_FALSE(picture.isNull());
  // The window's size is in logical pixels and the picture's in device pixels: at a ratio of 2, an
  // 800 by 600 window must give 1600 by 1200.
  EXPECT_EQ(picture.size(), window.window().size() * window.window().devicePixelRatio());
  // mkpath also makes missing parents and succeeds when the directory is already there, so the
  // tests can run in any order.
  ASSERT_TRUE(QDir().mkpath(screenshotDirectory()));
  // The state's name becomes the file name, as in uninstalled.png, so names must differ or one
  // picture replaces another.
  const QString file = screenshotDirectory() + "/" + QString::fromLatin1(state.name) + ".png";
  EXPECT_TRUE(picture.save(file, "PNG")) << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(States, Screenshot, ::testing::ValuesIn(windowStates()),
                         testsupport::CaseName());

TEST(Screenshot, WritesTheUninstallConfirmation) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  window.click("uninstallButton");
  // Without this check, a click that opened nothing would still save a picture, only of the wrong
  // state.
  ASSERT_TRUE(window.shown("uninstallDialog"));
  QTest::qWait(kSettleMilliseconds);
  const QImage picture = window.window().grabWindow();
  ASSERT_TRUE(QDir().mkpath(screenshotDirectory()));
  EXPECT_TRUE(picture.save(screenshotDirectory() + "/uninstall_confirmation.png", "PNG"));
}

TEST(Screenshot, WritesTheKeyboardFocus) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  window.focusByKeyboard("returnButton");
  QTest::qWait(kSettleMilliseconds);
  const QImage picture = window.picture();
  ASSERT_TRUE(QDir().mkpath(screenshotDirectory()));
  EXPECT_TRUE(picture.save(screenshotDirectory() + "/keyboard_focus.png", "PNG"));
}

}  // namespace
}  // namespace windowtest
