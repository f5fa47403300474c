#include "gauge/app/gauge_settings.h"

#include <QSettings>

namespace gauge {
namespace {

constexpr auto kMailboxKey = "mailbox";
constexpr auto kFirstAlertKey = "alerts/firstPercent";
constexpr auto kSecondAlertKey = "alerts/secondPercent";
constexpr auto kAfterResetKey = "alerts/afterReset";

int thresholdOr(const QSettings& settings, const char* key, int fallback) {
  bool ok = false;
  const int value = settings.value(key).toInt(&ok);
  return ok && value >= kLowestAlertPercent && value <= kHighestAlertPercent ? value : fallback;
}

}  // namespace

// This temporary QSettings serves only to work out the path.
GaugeSettings::GaugeSettings()
    : file_(QSettings(QSettings::NativeFormat, QSettings::UserScope, "lumoGauge", "lumogauge-app")
                .fileName()) {}

GaugeSettings::GaugeSettings(const QString& file) : file_(file) {}

std::optional<std::string> GaugeSettings::mailbox() const {
  QSettings settings(file_, QSettings::NativeFormat);
  const QString stored = settings.value(kMailboxKey).toString();
  // A missing key reads as an empty string, so a stored empty path also counts as absent.
  if (stored.isEmpty()) return std::nullopt;
  return stored.toStdString();
}

void GaugeSettings::setMailbox(const std::string& path) {
  QSettings settings(file_, QSettings::NativeFormat);
  settings.setValue(kMailboxKey, QString::fromStdString(path));
  settings.sync();
}

AlertSettings GaugeSettings::alerts() const {
  QSettings settings(file_, QSettings::NativeFormat);
  const AlertSettings defaults;
  return {.firstPercent = thresholdOr(settings, kFirstAlertKey, defaults.firstPercent),
          .secondPercent = thresholdOr(settings, kSecondAlertKey, defaults.secondPercent),
          .afterReset = settings.value(kAfterResetKey, defaults.afterReset).toBool()};
}

void GaugeSettings::setAlerts(const AlertSettings& alerts) {
  QSettings settings(file_, QSettings::NativeFormat);
  settings.setValue(kFirstAlertKey, alerts.firstPercent);
  settings.setValue(kSecondAlertKey, alerts.secondPercent);
  settings.setValue(kAfterResetKey, alerts.afterReset);
  settings.sync();
}

}  // namespace gauge
