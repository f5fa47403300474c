// lumogauge-app's start of the installer on an X display of the test's own: the installer's
// desktop entry (here a script that records its environment) starts with a startup id stamped
// with the X server's time, which the installer's first window hands to the window manager.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "gauge/app/installer_launcher.h"
#include "tests/support/test_support.h"
#include "tests/support/window_test_setup.h"
#include "tests/support/x_display.h"

namespace {

using namespace std::chrono_literals;
using testsupport::readFile;

TEST(InstallerLaunch, OnX11TheInstallerStartsWithAFreshStartupIdOfTheServersTime) {
  testsupport::isolateFromTheDesktop();
  testsupport::TempDir dir("lumo-installer-launch");
  auto display = testsupport::startXDisplay();
  ASSERT_FALSE(display.name.empty());

  const std::string record = dir / "startup-ids";
  const std::string script = dir / "installer.sh";
  testsupport::writeFile(
      script, "#!/bin/sh\nprintf '%s\\n' \"$DESKTOP_STARTUP_ID\" >>'" + record + "'\n", 0755);
  testsupport::makeDirectories(dir / "data/applications");
  testsupport::writeFile(dir / (std::string("data/applications/") + gauge::kInstallerDesktopEntry),
                         "[Desktop Entry]\nType=Application\nName=lumoGauge Helper\nExec=" +
                             script + "\nStartupNotify=true\n");
  qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(dir / "data"));
  qputenv("DISPLAY", QByteArray::fromStdString(display.name));
  qputenv("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "installer_launch_test";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName("lumoGauge");

  auto launcher = gauge::makeDesktopEntryLauncher();
  ASSERT_TRUE(launcher->launch());
  ASSERT_TRUE(launcher->launch());
  std::string ids;
  // The event loop runs meanwhile: GLib reaps each finished child there.
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        QCoreApplication::processEvents();
        ids = readFile(record).value_or("");
        return std::count(ids.begin(), ids.end(), '\n') == 2;
      },
      20s))
      << ids;

  const std::regex format("lumoGauge-[0-9]+-[^ ]+-[0-9]+_TIME[1-9][0-9]*");
  const std::string first = ids.substr(0, ids.find('\n'));
  const std::string second = ids.substr(first.size() + 1, ids.size() - first.size() - 2);
  ASSERT_TRUE(std::regex_match(first, format)) << first;
  ASSERT_TRUE(std::regex_match(second, format)) << second;
  EXPECT_NE(first, second) << "one id for two launches";
}

}  // namespace
