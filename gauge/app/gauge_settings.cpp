/*
 * Keeps one value, the mailbox path, in a QSettings file that is opened anew for each call, so no
 * settings object has to live on.
 */
#include "gauge/app/gauge_settings.h"

#include <QSettings>

namespace gauge {
namespace {

constexpr auto kMailboxKey = "mailbox";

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

}  // namespace gauge
