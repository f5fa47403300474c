// One offscreen GUI application for every window test, on a screen of a laptop's size.

#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/window_test_setup.h"

int main(int argc, char** argv) {
  testsupport::setUpWindowTests();
  // The offscreen platform's own screen (800 × 600) is lower than the window with its
  // settings; placement is tested on a screen that holds it.
  static const testsupport::TempDir platform("lumo-offscreen");
  const std::string config = platform / "screens.json";
  testsupport::writeOwnFile(
      config, R"({"screens":[{"name":"laptop","x":0,"y":0,"width":1600,"height":1000,)"
              R"("logicalDpi":96,"logicalBpp":32,"dpr":1}]})");
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
  // A widget application, as the installer itself (its pickers are widget dialogs).
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
