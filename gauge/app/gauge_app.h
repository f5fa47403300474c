#pragma once
// The application as the desktop sees it: the one model, the window over it, the tray icon
// when the desktop has a tray, and what org.freedesktop.Application's calls do to them. The
// QML engine and the window exist from their first show on: a tray-only application carries
// the icon and the model alone.

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "gauge/app/gauge_model.h"
#include "gauge/app/gauge_tray.h"

namespace gauge {

class ApplicationService;

class GaugeApp : public QObject {
  Q_OBJECT

 public:
  /// A service started by the bus with nothing to show ends after this long without a call,
  /// as activatable services do.
  static constexpr std::chrono::minutes kServiceInactivityLimit{1};

  /// With `useTray`, the icon is the application (shown from here on) and closing the window
  /// hides it; without, the window is the application and closing it quits.
  GaugeApp(std::unique_ptr<GaugeModel> model, bool useTray);
  ~GaugeApp() override;

  /// Builds the window (hidden) unless it exists; false, with the errors on standard error,
  /// when it cannot be. The first show builds it too.
  bool build();
  /// Routes the service's calls here.
  void serve(ApplicationService& service);

  /// Activate, a start without arguments, a second start: the window comes to the front and
  /// an automatic refresh runs. `token`: the launcher's activation token or startup id.
  void activate(const QString& token = {});
  /// The hand-over of a mailbox that passed its checks: it is stored and read at once; the
  /// window comes to the front.
  void open(const std::string& mailbox, const QString& token = {});
  /// From here on, the application ends once `limit` passes with no window shown, no
  /// request running and no call of the service (the service mode without a tray).
  void endWhenIdle(std::chrono::milliseconds limit);
  /// Shows the window and brings it to the front, building it first if need be; a window
  /// that cannot be built ends the application with status 1.
  void showWindow(const QString& token = {});
  /// A tray click: hides a shown window, else shows it.
  void toggleWindow();

  /// The alerts' settings the window shows and edits (context property "gaugeAlerts"); none
  /// when never set. Call before the window is built; `alerts` outlives this object.
  void setAlerts(QObject* alerts) { alerts_ = alerts; }

  GaugeModel& model() { return *model_; }
  QQuickWindow* window() const { return window_; }

 private:
  std::unique_ptr<GaugeModel> model_;
  bool useTray_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<GaugeTray> tray_;
  QObject* alerts_ = nullptr;
  QTimer idleTimer_;
};

}  // namespace gauge
