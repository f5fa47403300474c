// One picture of the window per state, for the README and for looking at: written to
// $LUMO_SCREENSHOT_DIR, or to the build tree's "screenshots" directory.

#include <QImage>
#include <QQuickWindow>
#include <QTest>

#include "installer/app/window/tests/window_harness.h"
#include "tests/support/case_name.h"
#include "tests/support/window_test_setup.h"

namespace windowtest {
namespace {

// Lets fades and popup transitions finish before the picture is taken.
constexpr int kSettleMilliseconds = 400;

class Screenshot : public ::testing::TestWithParam<WindowState> {};

TEST_P(Screenshot, WritesThePictureOfTheState) {
  const WindowState& state = GetParam();
  WindowHarness window(state.scenario);
  window.show();
  if (state.afterStart) state.afterStart(window);
  QTest::qWait(kSettleMilliseconds);

  const QImage picture = window.window().grabWindow();
  EXPECT_EQ(picture.size(), window.window().size() * window.window().devicePixelRatio());
  testsupport::saveScreenshot(picture, QString::fromLatin1(state.name));
}

INSTANTIATE_TEST_SUITE_P(States, Screenshot, ::testing::ValuesIn(windowStates()),
                         testsupport::CaseName());

TEST(Screenshot, WritesTheUninstallConfirmation) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  window.click("uninstallButton");
  ASSERT_TRUE(window.shown("uninstallDialog"));
  QTest::qWait(kSettleMilliseconds);
  testsupport::saveScreenshot(window.window().grabWindow(), "uninstall_confirmation");
}

TEST(Screenshot, WritesTheKeyboardFocus) {
  WindowHarness window({.installed = true, .savedInstallation = true});
  window.show();
  window.focusByKeyboard("returnButton");
  QTest::qWait(kSettleMilliseconds);
  testsupport::saveScreenshot(window.picture(), "keyboard_focus");
}

}  // namespace
}  // namespace windowtest
