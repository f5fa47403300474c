// lumoGauge Helper: the installer's desktop application.

#include <QApplication>
#include <QDBusConnection>

#include "common/mailbox/bus_names.h"
#include "installer/app/command_line_uninstall.h"
#include "installer/app/localization.h"
#include "installer/app/window/installer_app.h"
#include "installer/app/window/single_instance.h"
#include "platform/desktop/window_activation.h"

int main(int argc, char** argv) {
  // Before any application object: the command-line uninstall needs no display.
  if (auto status = installer::commandLineUninstall(argc, argv)) return *status;
  // Before Qt's X11 plugin takes it for a window of its own choosing; a later start hands it
  // to the running installer.
  const QString launchToken = desktop::takeEnvironmentToken();
  // A widget application: the program and login-directory pickers are Qt file dialogs.
  QApplication application(argc, argv);
  QApplication::setApplicationName("lumoGauge Helper");
  QApplication::setOrganizationDomain("brenlo.com");
  QGuiApplication::setDesktopFileName(QString::fromUtf8(mailbox::kInstallerId));
  installer::installLocalization(application);

  // A second start of the user's brings the running installer to the front instead of opening
  // a window.
  installer::SingleInstance instance(QDBusConnection::sessionBus(),
                                     installer::SingleInstance::userLockDirectory());
  if (instance.claim(launchToken) == installer::SingleInstance::Start::handedOver) return 0;

  installer::LumoGaugeHelperInstallerApp app(application);
  QObject::connect(&instance, &installer::SingleInstance::activationRequested, &app,
                   &installer::LumoGaugeHelperInstallerApp::raise);
  if (!app.show(launchToken)) return 1;
  return QApplication::exec();
}
