#pragma once
// The tray icon (a StatusNotifierItem through Qt on Linux desktops): the 5-hour percentage
// drawn into the icon, every gauge in its tooltip, the window on a click, and a menu.

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

namespace gauge {

class GaugeModel;

/// The icon's picture: `percent` (or a dash when negative) on a rounded square coloured by
/// `level` ("low", "medium", "high", "stale", "none"), `size` pixels square.
QImage trayImage(int percent, const QString& level, int size);

class GaugeTray : public QObject {
  Q_OBJECT

 public:
  /// Shows the icon over `model` (not owned; must outlive this). `toggleWindow` runs on a
  /// click, `showWindow` and `quit` from the menu.
  GaugeTray(GaugeModel& model, std::function<void()> toggleWindow, std::function<void()> showWindow,
            std::function<void()> quit, QObject* parent = nullptr);

  /// Whether the desktop shows tray icons at all (a StatusNotifierWatcher on the bus).
  static bool available();

  const QSystemTrayIcon& icon() const { return icon_; }

 private:
  void update();

  GaugeModel& model_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  int shownPercent_ = -2;
  QString shownLevel_;
};

}  // namespace gauge
