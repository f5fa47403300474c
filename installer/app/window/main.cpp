// lumoGauge Helper: the installer's desktop application.

#include <QApplication>

#include "installer/app/localization.h"
#include "installer/app/window/installer_app.h"

int main(int argc, char** argv) {
  // A widget application: the program and login-directory pickers are Qt file dialogs.
  QApplication application(argc, argv);
  QApplication::setApplicationName("lumoGauge Helper");
  QApplication::setOrganizationDomain("brenlo.com");
  QGuiApplication::setDesktopFileName("com.brenlo.lumoGauge.helper");
  installer::installLocalization(application);

  installer::LumoGaugeHelperInstallerApp app(application);
  if (!app.show()) return 1;
  return QApplication::exec();
}
