#pragma once
// The application as the desktop sees it: the one model, the window over it, the tray icon
// when the desktop has a tray, and what org.freedesktop.Application's calls do to them.

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

#include "gauge/app/gauge_model.h"
#include "gauge/app/gauge_tray.h"

class QGuiApplication;

namespace gauge {

class ApplicationService;

class GaugeApp : public QObject {
  Q_OBJECT

 public:
  /// With `useTray`, the icon is the application and closing the window hides it; without,
  /// the window is the application and closing it quits.
  GaugeApp(QGuiApplication& application, std::unique_ptr<GaugeModel> model, bool useTray);
  ~GaugeApp() override;

  /// Builds the window (hidden); false, with the errors on standard error, when it cannot be.
  bool build();
  /// Routes the service's calls here.
  void serve(ApplicationService& service);

  /// Activate, a start without arguments, a second start: the window comes to the front and
  /// an automatic refresh runs.
  void activate();
  /// The hand-over: the first mailbox among `uris` is stored and read at once; the window
  /// comes to the front.
  void open(const QStringList& uris);
  /// Shows the window and brings it to the front.
  void showWindow();
  /// A tray click: hides a shown window, else shows it.
  void toggleWindow();

  GaugeModel& model() { return *model_; }
  QQuickWindow* window() const { return window_; }
  bool hasTray() const { return tray_ != nullptr; }

 private:
  std::unique_ptr<GaugeModel> model_;
  bool useTray_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
  std::unique_ptr<GaugeTray> tray_;
};

}  // namespace gauge
