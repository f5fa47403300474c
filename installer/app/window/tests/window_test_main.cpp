// One offscreen GUI application for every window test.

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A warning from the window's own QML is a fault of the window: a broken binding, an unknown
// property, a type that failed to load.
void failOnWindowWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && message.contains("qrc:/LumoGauge/")) {
    ADD_FAILURE() << message.toStdString();
  }
  if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(failOnWindowWarnings);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The software renderer draws the same pixels on every machine, with or without a GPU.
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
