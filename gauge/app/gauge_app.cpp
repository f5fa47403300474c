/*
 * Ties the QML window, the tray icon and the bus service to one GaugeModel. build() must succeed
 * before there is a window to show, while serve() connects the service's signals either to methods
 * here or straight to the model. Whether a tray is used decides if closing the window ends the
 * process.
 */
#include "gauge/app/gauge_app.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

#include <cstdio>

#include "gauge/app/application_service.h"
#include "gauge/app/mailbox_uri.h"

// The window's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(LumoGauge_GaugePlugin)

namespace gauge {
namespace {

constexpr auto kWindowUrl = "qrc:/LumoGauge/Gauge/GaugeWindow.qml";

}  // namespace

GaugeApp::GaugeApp(QGuiApplication& application, std::unique_ptr<GaugeModel> model, bool useTray)
    : model_(std::move(model)), useTray_(useTray) {
  (void)application;
  // With a tray, the process must outlive its closed window; the icon can then show it again.
  QGuiApplication::setQuitOnLastWindowClosed(!useTray_);
  QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(trayImage(-1, "none", 64))));
}

GaugeApp::~GaugeApp() {
  // The tray's callbacks point into this object and the QML reads gaugeModel, so both go while the
  // model still exists.
  tray_.reset();
  engine_.reset();
}

bool GaugeApp::build() {
  // The style can be chosen once per process, before the first window loads.
  static const bool styled = [] {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle("Fusion");
    return true;
  }();
  (void)styled;
  engine_ = std::make_unique<QQmlApplicationEngine>();
  // Set before load(), because the window's bindings look up gaugeModel as soon as they are
  // evaluated.
  engine_->rootContext()->setContextProperty("gaugeModel", model_.get());
  engine_->load(QUrl(kWindowUrl));
  const auto roots = engine_->rootObjects();
  // Null both when loading failed and when the root object is not a QQuickWindow.
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!window_) return false;
  if (useTray_) {
    tray_ = std::make_unique<GaugeTray>(
        *model_, [this] { toggleWindow(); }, [this] { showWindow(); },
        [] { QCoreApplication::quit(); });
  }
  return true;
}

void GaugeApp::serve(ApplicationService& service) {
  connect(&service, &ApplicationService::activateRequested, this, &GaugeApp::activate);
  connect(&service, &ApplicationService::openRequested, this, &GaugeApp::open);
  // Goes straight to the model, so a refresh from the bus does not bring up the window.
  connect(&service, &ApplicationService::refreshRequested, model_.get(), &GaugeModel::refresh);
  connect(&service, &ApplicationService::quitRequested, this, [] {
    std::fprintf(stderr, "lumogauge-app: event=quit_requested\n");
    QCoreApplication::quit();
  });
  // As a desktop application does when its session ends.
  connect(&service, &ApplicationService::busLost, this, [] {
    std::fprintf(stderr, "lumogauge-app: event=bus_lost\n");
    QCoreApplication::quit();
  });
}

void GaugeApp::activate() {
  std::fprintf(stderr, "lumogauge-app: event=activated\n");
  showWindow();
  model_->refreshAutomatically();
}

void GaugeApp::showWindow() {
  if (!window_) return;
  window_->show();
  // show() does nothing for a window that is already visible, perhaps behind others, hence the
  // raise and the request for focus.
  window_->raise();
  window_->requestActivate();
}

void GaugeApp::open(const QStringList& uris) {
  if (auto mailbox = firstMailbox(uris)) {
    model_->openMailbox(*mailbox);
  } else {
    std::fprintf(stderr, "lumogauge-app: event=open_ignored reason=no_mailbox_uri\n");
  }
  // Shown even when no mailbox was found, so the caller's Open always has a visible effect.
  showWindow();
}

void GaugeApp::toggleWindow() {
  if (window_ && window_->isVisible()) {
    window_->hide();
  } else {
    showWindow();
  }
}

}  // namespace gauge
