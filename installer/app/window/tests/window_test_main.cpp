// One offscreen GUI application for every window test.

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The software renderer draws the same pixels on every machine, with or without a GPU.
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
