#pragma once
// What the application remembers between runs: the mailbox the installer handed over, and
// what the user chose about alerts.

#include <QString>

#include <optional>
#include <string>

#include "gauge/app/alert_settings.h"

namespace gauge {

class GaugeSettings {
 public:
  /// The user's settings file (QSettings, "lumoGauge/lumogauge-app" below the user's
  /// configuration directory).
  GaugeSettings();
  /// A settings file of its own, for tests.
  explicit GaugeSettings(const QString& file);

  /// The stored mailbox directory; absent before the first hand-over.
  std::optional<std::string> mailbox() const;
  /// Stores `path` and writes it out at once, so a crash right after a hand-over keeps it.
  void setMailbox(const std::string& path);

  /// The stored alert settings; the defaults for any not stored or out of range.
  AlertSettings alerts() const;
  /// Stores `settings` and writes them out at once; blocks on the file system.
  void setAlerts(const AlertSettings& settings);

  /// The settings file's path.
  QString fileName() const { return file_; }

 private:
  QString file_;
};

}  // namespace gauge
