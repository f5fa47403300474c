#include "gauge/app/gauge_app.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

#include <cstdio>

#include "gauge/app/application_service.h"
#include "platform/desktop/window_activation.h"

// The window's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(LumoGauge_GaugePlugin)

namespace gauge {
namespace {

constexpr auto kWindowUrl = "qrc:/LumoGauge/Gauge/GaugeWindow.qml";
constexpr auto kIconPath = ":/LumoGauge/Gauge/icons/lumogauge.svg";

}  // namespace

GaugeApp::GaugeApp(std::unique_ptr<GaugeModel> model, bool useTray)
    : model_(std::move(model)), useTray_(useTray) {
  QGuiApplication::setQuitOnLastWindowClosed(!useTray_);
  if (useTray_) {
    tray_ = std::make_unique<GaugeTray>(
        *model_, [this] { toggleWindow(); }, [this] { showWindow(); },
        [] { QCoreApplication::quit(); });
  }
}

GaugeApp::~GaugeApp() {
  // The tray's callbacks point into this object and the QML reads gaugeModel, so both go while the
  // model still exists.
  tray_.reset();
  engine_.reset();
}

bool GaugeApp::build() {
  if (window_) return true;
  // The style and the renderer can be chosen once per process, before the first window loads.
  static const bool styled = [] {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle("Fusion");
    // A small window that is mostly still: the software renderer paints only what changed and
    // loads no GL driver. Under a software GL rasteriser (virtual machines, remote desktops)
    // the driver's threads and code generator took twice the memory of the rest.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return true;
  }();
  (void)styled;
  QGuiApplication::setWindowIcon(QIcon(kIconPath));
  engine_ = std::make_unique<QQmlApplicationEngine>();
  engine_->rootContext()->setContextProperty("gaugeModel", model_.get());
  engine_->rootContext()->setContextProperty("gaugeAlerts", alerts_);
  engine_->load(QUrl(kWindowUrl));
  const auto roots = engine_->rootObjects();
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!window_) {
    engine_.reset();
    return false;
  }
  std::fprintf(stderr, "lumogauge-app: event=window_built\n");
  return true;
}

void GaugeApp::serve(ApplicationService& service) {
  connect(&service, &ApplicationService::activateRequested, this,
          [this](const QString& token) { activate(token); });
  connect(
      &service, &ApplicationService::openRequested, this,
      [this](const QString& mailbox, const QString& token) { open(mailbox.toStdString(), token); });
  // Every call counts as use, served or refused; the timer has an interval once endWhenIdle
  // armed it.
  connect(&service, &ApplicationService::called, this, [this] {
    if (idleTimer_.interval() > 0) idleTimer_.start();
  });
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

void GaugeApp::activate(const QString& token) {
  std::fprintf(stderr, "lumogauge-app: event=activated\n");
  showWindow(token);
  model_->refreshAutomatically();
}

void GaugeApp::showWindow(const QString& token) {
  if (!build()) {
    std::fprintf(stderr, "lumogauge-app: the window could not be loaded\n");
    // Queued: the first show may come before the event loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    return;
  }
  desktop::presentWindow(*window_, token);
}

void GaugeApp::open(const std::string& mailbox, const QString& token) {
  model_->openMailbox(mailbox);
  showWindow(token);
}

void GaugeApp::endWhenIdle(std::chrono::milliseconds limit) {
  idleTimer_.setSingleShot(true);
  idleTimer_.setInterval(limit);
  connect(&idleTimer_, &QTimer::timeout, this, [this] {
    if ((window_ && window_->isVisible()) || model_->busy()) {
      idleTimer_.start();
      return;
    }
    std::fprintf(stderr, "lumogauge-app: event=idle_exit\n");
    QCoreApplication::quit();
  });
  idleTimer_.start();
}

void GaugeApp::toggleWindow() {
  if (window_ && window_->isVisible()) {
    window_->hide();
  } else {
    showWindow();
  }
}

}  // namespace gauge
