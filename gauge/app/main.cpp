// lumogauge-app: the desktop application of lumoGauge. A tray icon and a small window with the
// Claude quota, read through the helper's mailbox.
//
//   lumogauge-app [--gapplication-service] [MAILBOX]
//
// MAILBOX is a file URI or an absolute path (a desktop entry's %U) of a private directory of
// the user. --gapplication-service is how the session bus starts it: it then waits for the
// call that started it instead of showing its window, and without a tray it ends after a
// minute with nothing shown and no call (LUMOGAUGE_APP_INACTIVITY_MS, for tests, sets that
// time). When another instance owns the name, the arguments go to it (Open, or Activate
// without any) and this one exits.

#include <QApplication>
#include <QDBusConnection>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "common/paths.h"
#include "common/private_directory.h"
#include "common/wall_clock.h"
#include "gauge/app/application_service.h"
#include "gauge/app/gauge_alerts.h"
#include "gauge/app/gauge_app.h"
#include "gauge/app/gauge_localization.h"
#include "gauge/app/mailbox_uri.h"
#include "gauge/history/history_store.h"
#include "platform/desktop/window_activation.h"

namespace {

constexpr auto kServiceFlag = "--gapplication-service";
constexpr auto kUsage = "usage: lumogauge-app [--gapplication-service] [MAILBOX-URI-OR-PATH]\n";
constexpr auto kInactivityVariable = "LUMOGAUGE_APP_INACTIVITY_MS";

std::chrono::milliseconds serviceInactivityLimit() {
  bool ok = false;
  const qint64 ms = qEnvironmentVariable(kInactivityVariable).toLongLong(&ok);
  if (ok && ms > 0) return std::chrono::milliseconds(ms);
  return gauge::GaugeApp::kServiceInactivityLimit;
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt's X11 plugin takes it for a window of its own choosing.
  const QString launchToken = desktop::takeEnvironmentToken();
  // A widget application: the tray icon's menu is a widget menu.
  QApplication application(argc, argv);
  // Also the windows' class on X11, which the desktop entry names.
  QApplication::setApplicationName(LUMO_GAUGE_APP_WINDOW_CLASS);
  QApplication::setOrganizationDomain("brenlo.com");
  QGuiApplication::setDesktopFileName(gauge::kApplicationId);
  const gauge::Language language = gauge::installLocalization(application);

  bool serviceMode = false;
  std::optional<std::string> mailbox;
  for (const QString& argument : application.arguments().mid(1)) {
    if (argument == kServiceFlag) {
      serviceMode = true;
      continue;
    }
    auto parsed = gauge::parseMailboxArgument(argument);
    if (!parsed || mailbox) {
      if (!parsed) std::fprintf(stderr, "lumogauge-app: %s\n", qPrintable(parsed.error()));
      std::fputs(kUsage, stderr);
      return 2;
    }
    mailbox = std::move(*parsed);
  }
  QStringList uris;
  if (mailbox) {
    uris << QUrl::fromLocalFile(QString::fromStdString(*mailbox)).toString(QUrl::FullyEncoded);
  }

  // The name first: a second start hands over its arguments and ends before building anything.
  QDBusConnection bus = QDBusConnection::sessionBus();
  gauge::ApplicationService service(bus);
  if (!service.registerOnBus()) {
    if (bus.isConnected()) {
      auto forwarded = gauge::ApplicationService::forwardToRunningInstance(bus, uris, launchToken);
      if (forwarded) return 0;
      std::fprintf(stderr, "lumogauge-app: the instance that owns %s did not take it: %s\n",
                   gauge::kApplicationId, qPrintable(forwarded.error()));
      return 1;
    }
    // No session bus: the application still works, as a single window without hand-over.
    std::fprintf(stderr, "lumogauge-app: no session bus; running without one\n");
  }

  const auto wallClock = [] { return common::wallClockMs(); };
  const std::string historyPath = gauge::defaultHistoryPath();
  gauge::GaugeModel::Services services{
      std::shared_ptr<gauge::ReadingSource>(
          gauge::makeMailboxReadingSource(common::homeDirectory())),
      std::shared_ptr<gauge::InstallerLauncher>(gauge::makeDesktopEntryLauncher()),
      wallClock,
      gauge::defaultMailbox(),
      language,
      historyPath};
  const bool hasTray = gauge::GaugeTray::available();
  auto model = std::make_unique<gauge::GaugeModel>(gauge::GaugeSettings(), std::move(services));
  // Before the application, which goes first: its window shows the alerts' settings.
  gauge::GaugeAlerts alerts(*model, gauge::GaugeSettings(),
                            {bus, historyPath, wallClock, language});
  gauge::GaugeApp app(std::move(model), hasTray);
  app.serve(service);
  // A click on an alert brings the window as an activation does.
  QObject::connect(&alerts, &gauge::GaugeAlerts::windowRequested, &app,
                   [&app](const QString& token) { app.activate(token); });
  app.setAlerts(&alerts);
  app.model().start();
  // Checked here, before the event loop and any window, as Open checks it for a caller.
  if (mailbox && !common::isPrivateDirectory(*mailbox)) {
    std::fprintf(stderr, "lumogauge-app: %s is not a private directory of this user; ignored\n",
                 mailbox->c_str());
    mailbox.reset();
  }
  if (mailbox) {
    app.open(*mailbox, launchToken);
  } else if (!serviceMode) {
    app.activate(launchToken);
  } else if (!hasTray) {
    app.endWhenIdle(serviceInactivityLimit());
  }
  return QApplication::exec();
}
