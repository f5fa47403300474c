#include "tests/support/window_test_setup.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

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

void isolateFromTheDesktop() {
  static const TempDir desktop("lumo-desktop");
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    const std::string directory = desktop / name;
    makeDirectories(directory);
    qputenv(name, QByteArray::fromStdString(directory));
  }
  qputenv("GSETTINGS_BACKEND", "memory");
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "QT_QUICK_CONTROLS_STYLE",
                           "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR"}) {
    qunsetenv(name);
  }
}

void setUpWindowTests() {
  isolateFromTheDesktop();
  qInstallMessageHandler(failOnWindowWarnings);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The software renderer draws the same pixels on every machine, with or without a GPU.
  qputenv("QT_QUICK_BACKEND", "software");
}

void saveScreenshot(const QImage& picture, const QString& name) {
  ASSERT_FALSE(picture.isNull()) << name.toStdString();
  QString directory = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
  if (directory.isEmpty()) directory = QStringLiteral(LUMO_SCREENSHOT_DEFAULT_DIR);
  ASSERT_TRUE(QDir().mkpath(directory)) << directory.toStdString();
  const QString file = directory + "/" + name + ".png";
  EXPECT_TRUE(picture.save(file, "PNG")) << file.toStdString();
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
