// lumogauge-app: the desktop application of lumoGauge. A tray icon and a small window with the
// Claude quota, read through the helper's mailbox.
//
//   lumogauge-app [--gapplication-service] [MAILBOX...]
//
// MAILBOX is a file URI or an absolute path (a desktop entry's %U). --gapplication-service is
// how the session bus starts it: it then waits for the call that started it instead of
// showing its window. When another instance owns the name, the arguments go to it (Open, or
// Activate without any) and this one exits.

#include <QApplication>
#include <QDBusConnection>
#include <QUrl>

#include <cstdio>

#include "common/wall_clock.h"
#include "gauge/app/application_service.h"
#include "gauge/app/gauge_app.h"
#include "gauge/app/gauge_localization.h"
#include "gauge/app/mailbox_uri.h"
#include "gauge/app/window_activation.h"

namespace {

constexpr auto kServiceFlag = "--gapplication-service";
constexpr auto kUsage = "usage: lumogauge-app [--gapplication-service] [MAILBOX-URI-OR-PATH...]\n";

}  // namespace

int main(int argc, char** argv) {
  // Before Qt's X11 plugin takes it for a window of its own choosing.
  const QString launchToken = gauge::takeEnvironmentToken();
  // A widget application: the tray icon's menu is a widget menu.
  QApplication application(argc, argv);
  // Also the windows' class on X11, which the desktop entry names.
  QApplication::setApplicationName(LUMO_GAUGE_APP_WINDOW_CLASS);
  QApplication::setOrganizationDomain("brenlo.com");
  QGuiApplication::setDesktopFileName(gauge::kApplicationId);
  const gauge::Language language = gauge::installLocalization(application);

  bool serviceMode = false;
  QStringList uris;
  for (const QString& argument : application.arguments().mid(1)) {
    if (argument == kServiceFlag) {
      serviceMode = true;
    } else if (auto mailbox = gauge::mailboxFromArgument(argument)) {
      uris << QUrl::fromLocalFile(QString::fromStdString(*mailbox)).toString(QUrl::FullyEncoded);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // The name first: a second start hands over its arguments and ends before building anything.
  QDBusConnection bus = QDBusConnection::sessionBus();
  gauge::ApplicationService service(bus);
  if (!service.registerOnBus()) {
    if (bus.isConnected()) {
      if (gauge::ApplicationService::forwardToRunningInstance(bus, uris, launchToken)) return 0;
      std::fprintf(stderr, "lumogauge-app: another instance owns %s but does not answer\n",
                   gauge::kApplicationId);
      return 1;
    }
    // No session bus: the application still works, as a single window without hand-over.
    std::fprintf(stderr, "lumogauge-app: no session bus; running without one\n");
  }

  gauge::GaugeModel::Services services{
      std::shared_ptr<gauge::ReadingSource>(gauge::makeMailboxReadingSource()),
      std::shared_ptr<gauge::InstallerLauncher>(gauge::makeDesktopEntryLauncher()),
      [] { return common::wallClockMs(); }, gauge::defaultMailbox(), language};
  gauge::GaugeApp app(
      std::make_unique<gauge::GaugeModel>(gauge::GaugeSettings(), std::move(services)),
      gauge::GaugeTray::available());
  app.serve(service);
  app.model().start();
  if (!uris.isEmpty()) {
    app.open(uris, launchToken);
  } else if (!serviceMode) {
    app.activate(launchToken);
  }
  return QApplication::exec();
}
