#include "gauge/app/gauge_tray.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "gauge/app/gauge_model.h"
#include "gauge/presentation/reading_presentation.h"

namespace gauge {
namespace {

// The tray's colours of the levels; grey for a stale reading or none.
QColor levelColour(Level level) {
  switch (level) {
    case Level::low:
      return QColor("#2e9e4f");
    case Level::medium:
      return QColor("#d98a00");
    case Level::high:
      return QColor("#d12a2a");
  }
  return QColor("#d12a2a");
}

QColor shadeColour(const QString& shade) {
  for (Level level : {Level::low, Level::medium, Level::high}) {
    if (shade == QString::fromUtf8(levelName(level))) return levelColour(level);
  }
  return QColor("#7a7a80");
}

}  // namespace

QImage trayImage(int percent, const QString& level, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(shadeColour(level));
  const qreal radius = size * 0.2;
  painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);

  // Three digits ("100") must fit the square; the percent sign is left out for room.
  const QString text = percent < 0 ? QStringLiteral("–") : QString::number(percent);
  QFont font;
  font.setBold(true);
  font.setPixelSize(text.size() >= 3 ? size * 0.42 : size * 0.58);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text);
  return image;
}

GaugeTray::GaugeTray(GaugeModel& model, std::function<void()> toggleWindow,
                     std::function<void()> showWindow, std::function<void()> quit, QObject* parent)
    : QObject(parent), model_(model) {
  menu_.addAction(QCoreApplication::translate("lumoGauge", "显示额度"), this,
                  [showWindow] { showWindow(); });
  menu_.addAction(QCoreApplication::translate("lumoGauge", "刷新"), &model_, &GaugeModel::refresh);
  menu_.addSeparator();
  menu_.addAction(QCoreApplication::translate("lumoGauge", "退出"), this, [quit] { quit(); });
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [toggleWindow](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              toggleWindow();
            }
          });
  connect(&model_, &GaugeModel::changed, this, &GaugeTray::update);
  // Gives the icon its picture and tooltip before it is shown. The remembered percent starts at
  // -2, so even a first value of -1 counts as a change and is drawn.
  update();
  icon_.show();
}

bool GaugeTray::available() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void GaugeTray::update() {
  const int percent = model_.trayPercent();
  const QString level = model_.trayLevel();
  // Redrawn only when it changes: the host re-reads the whole icon each time.
  if (percent != shownPercent_ || level != shownLevel_) {
    QIcon picture;
    for (int size : {16, 22, 24, 32, 48, 64}) {
      picture.addPixmap(QPixmap::fromImage(trayImage(percent, level, size)));
    }
    icon_.setIcon(picture);
    shownPercent_ = percent;
    shownLevel_ = level;
  }
  // Outside the check above, because the tooltip's text can change while percent and level stay
  // the same.
  icon_.setToolTip(model_.tooltip());
}

}  // namespace gauge
