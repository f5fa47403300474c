// One offscreen GUI application for every test of the application, in a fixed time zone so
// that the clock times of texts and pictures are the same on every machine.

#include <QApplication>

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/window_test_setup.h"

int main(int argc, char** argv) {
  testsupport::setUpWindowTests();
  qputenv("TZ", "UTC");
  tzset();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
