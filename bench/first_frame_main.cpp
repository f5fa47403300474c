// lumo-first-frame: the installer from the start of main to its first drawn frame, over the
// preview model (no discovery, nothing installed or opened). Prints the milliseconds and exits;
// bench.sh times the whole process around it.

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

#include "installer/app/installer_model.h"
#include "installer/app/localization.h"
#include "installer/app/window/installer_app.h"

int main(int argc, char** argv) {
  QElapsedTimer sinceMain;
  sinceMain.start();
  QApplication application(argc, argv);
  installer::installLocalization(application);
  installer::LumoGaugeHelperInstallerApp app(
      application, [] { return std::make_unique<installer::InstallerModel>(/*preview=*/true); });
  if (!app.show({})) return 1;
  QObject::connect(
      app.window(), &QQuickWindow::frameSwapped, &application,
      [&sinceMain] {
        std::printf("%.3f\n", static_cast<double>(sinceMain.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        QCoreApplication::exit(0);
      },
      Qt::SingleShotConnection);
  return QApplication::exec();
}
