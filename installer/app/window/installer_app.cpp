#include "installer/app/window/installer_app.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>

// The window's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(LumoGauge_WindowPlugin)

namespace installer {
namespace {

constexpr auto kWindowUrl = "qrc:/LumoGauge/Window/InstallerWindow.qml";
constexpr auto kIconPath = ":/LumoGauge/Window/icons/helper-refresh.svg";
// The script runner ends a cancelled script within about half a second.
constexpr std::chrono::seconds kWindUpLimit{5};

}  // namespace

LumoGaugeHelperInstallerApp::LumoGaugeHelperInstallerApp(QGuiApplication& application,
                                                         ModelFactory makeModel)
    : makeModel_(std::move(makeModel)) {
  if (!makeModel_) makeModel_ = [] { return std::make_unique<InstallerModel>(false); };
  QGuiApplication::setQuitOnLastWindowClosed(true);
  delegate_.guardQuitting(application);
  QGuiApplication::setWindowIcon(QIcon(kIconPath));
#ifndef QT_NO_SESSIONMANAGER
  connect(&application, &QGuiApplication::commitDataRequest, &delegate_,
          &InstallerApplicationDelegate::commitData);
#else
  (void)application;
#endif
}

LumoGaugeHelperInstallerApp::~LumoGaugeHelperInstallerApp() {
  if (window_) window_->disconnect(this);
  windUpRunningOperation();
}

InstallerModel& LumoGaugeHelperInstallerApp::model() {
  if (!model_) model_ = makeModel_();
  return *model_;
}

bool LumoGaugeHelperInstallerApp::show() {
  // The style can be chosen once per process, before the first window loads.
  static const bool styled = [] {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle("Fusion");
    return true;
  }();
  (void)styled;
  engine_ = std::make_unique<QQmlApplicationEngine>();
  engine_->rootContext()->setContextProperty("model", &model());
  engine_->load(QUrl(kWindowUrl));
  const auto roots = engine_->rootObjects();
  window_ = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
  if (!window_) return false;

  window_->setTitle(kWindowTitle);
  delegate_.guardClosing(window_);
  connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
    if (visible) {
      appeared();
    } else {
      disappeared();
    }
  });
  window_->show();
  return true;
}

void LumoGaugeHelperInstallerApp::raise() {
  if (!window_) return;
  if (window_->windowStates() & Qt::WindowMinimized) {
    window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
  }
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void LumoGaugeHelperInstallerApp::appeared() {
  delegate_.setModel(&model());
  // Runs once per process: the model remembers that it started.
  startTask_.emplace(model().startIfNeeded());
}

// Only the start task is bound to the content: an operation the user started from a button
// runs on, and quitting waits for it as usual.
void LumoGaugeHelperInstallerApp::disappeared() {
  if (model_) model_->cancelStartTask();
}

void LumoGaugeHelperInstallerApp::windUpRunningOperation() {
  if (!model_ || !model_->busy()) return;
  model_->cancelRunningOperation();
  QEventLoop loop;
  connect(model_.get(), &InstallerModel::busyChanged, &loop, [this, &loop] {
    if (!model_->busy()) loop.quit();
  });
  QTimer::singleShot(kWindUpLimit, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace installer
