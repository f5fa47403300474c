#include "tests/support/window_test_setup.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

namespace testsupport {
namespace {

// A warning from a window's own QML is a fault of the window: a broken binding, an unknown
// property, a type that failed to load.
void failOnWindowWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && message.contains("qrc:/LumoGauge/")) {
    ADD_FAILURE() << message.toStdString();
  }
  if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

void setUpWindowTests() {
  qInstallMessageHandler(failOnWindowWarnings);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The software renderer draws the same pixels on every machine, with or without a GPU.
  qputenv("QT_QUICK_BACKEND", "software");
}

}  // namespace testsupport

// Qt 6.4's software scene graph keeps the images and painters of the last frame it drew when
// a window goes away; none of it is ours. Read by LeakSanitizer in the sanitizer build; linked
// in with setUpWindowTests, which every window test's main calls.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QSGTexture::QSGTexture\n"
         "leak:QImage::paintEngine\n"
         "leak:QRasterPaintEngine\n"
         "leak:QImageData::create\n"
         "leak:QPixmap::fromImage\n"
         "leak:QPaintEngineEx::stroke\n"
         "leak:QBezier::addToPolygon\n";
}
