// One offscreen GUI application for every test of the application, in a fixed time zone so
// that the clock times of texts and pictures are the same on every machine.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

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

// Qt 6.4's software scene graph keeps the images and painters of the last frame it drew when
// a window goes away; none of it is ours. Read by LeakSanitizer in the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QSGTexture::QSGTexture\n"
         "leak:QImage::paintEngine\n"
         "leak:QRasterPaintEngine\n"
         "leak:QImageData::create\n"
         "leak:QPixmap::fromImage\n"
         "leak:QPaintEngineEx::stroke\n"
         "leak:QBezier::addToPolygon\n";
}

int main(int argc, char** argv) {
  qInstallMessageHandler(failOnWindowWarnings);
  qputenv("TZ", "UTC");
  tzset();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The software renderer draws the same pixels on every machine, with or without a GPU.
  qputenv("QT_QUICK_BACKEND", "software");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
