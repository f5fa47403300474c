// One offscreen GUI application for every window test.

#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/window_test_setup.h"

int main(int argc, char** argv) {
  testsupport::setUpWindowTests();
  // A widget application, as the installer itself (its pickers are widget dialogs).
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
