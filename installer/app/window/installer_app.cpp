#include "installer/app/window/installer_app.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <chrono>

#include "installer/app/window/window_placement.h"
#include "platform/desktop/window_activation.h"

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

bool LumoGaugeHelperInstallerApp::show(const QString& token) {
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
  followScreen();
  connect(window_, &QWindow::screenChanged, this, &LumoGaugeHelperInstallerApp::followScreen);
  connect(window_, &QWindow::heightChanged, this, &LumoGaugeHelperInstallerApp::keepOnScreen);
  connect(window_, &QWindow::visibleChanged, this, [this](bool visible) {
    if (visible) {
      appeared();
    } else {
      disappeared();
    }
  });
  desktop::presentWindow(*window_, token);
  keepOnScreen();
  return true;
}

// The content is as tall as the settings need, at most as tall as the screen's available area
// allows (the settings scroll then).
void LumoGaugeHelperInstallerApp::followScreen() {
  QScreen* screen = window_ ? window_->screen() : nullptr;
  if (!screen) return;
  disconnect(screenConnection_);
  screenConnection_ =
      connect(screen, &QScreen::availableGeometryChanged, this, [this] { followScreen(); });
  const QMargins frame = window_->frameMargins();
  window_->setProperty("availableHeight",
                       screen->availableGeometry().height() - frame.top() - frame.bottom());
  keepOnScreen();
}

void LumoGaugeHelperInstallerApp::keepOnScreen() {
  QScreen* screen = window_ ? window_->screen() : nullptr;
  if (!screen || !window_->isVisible()) {
    placedHeight_ = window_ ? window_->height() : 0;
    return;
  }
  const int growth = placedHeight_ > 0 ? window_->height() - placedHeight_ : 0;
  placedHeight_ = window_->height();
  const QRect frame = window_->frameGeometry();
  const QRect placed = placedFrame(frame, growth, screen->availableGeometry());
  if (placed.topLeft() != frame.topLeft()) window_->setFramePosition(placed.topLeft());
}

void LumoGaugeHelperInstallerApp::raise(const QString& token) {
  if (!window_) return;
  desktop::presentWindow(*window_, token);
  // Brought back, typically from the main application that finds no helper: whatever the
  // window said before, it says now whether the helper still serves.
  if (model_) model_->recheckInstallation();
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
