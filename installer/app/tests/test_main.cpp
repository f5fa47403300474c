// The model's tests run with a widget application on the offscreen platform: the real file
// picker needs one, and coroutines resume through its event loop. The picker keeps its history
// in Qt's configuration, which goes to the test's own directory.

#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/window_test_setup.h"

int main(int argc, char** argv) {
  testsupport::isolateFromTheDesktop();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
