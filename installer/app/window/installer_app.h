#pragma once
// The installer as a desktop application: the one model, the one window over it, the start of
// the automatic flow when the window appears, and the termination policy.

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "installer/app/installer_model.h"
#include "installer/app/window/installer_application_delegate.h"

class QGuiApplication;

namespace installer {

class LumoGaugeHelperInstallerApp : public QObject {
  Q_OBJECT

 public:
  using ModelFactory = std::function<std::unique_ptr<InstallerModel>()>;

  static constexpr const char* kWindowTitle = "lumoGauge Helper";

  /// Installs the termination policy on `application` (closing the last window quits; no
  /// quit while busy, also from the session manager). `makeModel` builds the one model on
  /// first use; by default InstallerModel(false), which runs discovery.
  explicit LumoGaugeHelperInstallerApp(QGuiApplication& application, ModelFactory makeModel = {});
  /// Stops a running operation and waits a few seconds for it to wind down, so that no
  /// install script outlives the process.
  ~LumoGaugeHelperInstallerApp() override;

  /// Builds the window over the model and shows it, vouched for by `token` (this start's
  /// activation token or startup id; empty when it had none); false (the errors on standard
  /// error) when the window cannot be built.
  bool show(const QString& token);

  /// Brings the window to the front: shown, restored from minimized, raised and activated,
  /// vouched for by `token` (a later start's; empty when it had none).
  void raise(const QString& token);

  /// The one model, created on first use.
  InstallerModel& model();
  InstallerApplicationDelegate& delegate() { return delegate_; }
  /// The window once show() built it.
  QQuickWindow* window() const { return window_; }

 private:
  void appeared();
  void disappeared();
  void windUpRunningOperation();
  void followScreen();
  void keepOnScreen();

  InstallerApplicationDelegate delegate_;
  ModelFactory makeModel_;
  std::unique_ptr<InstallerModel> model_;
  // After the model: the engine and its window go first.
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
  std::optional<QCoro::Task<>> startTask_;
  QMetaObject::Connection screenConnection_;
  int placedHeight_ = 0;  // the height the window was last placed with
};

}  // namespace installer
