#pragma once
// What the application remembers between runs: the mailbox the installer handed over.

#include <QString>

#include <optional>
#include <string>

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

  /// The settings file's path.
  QString fileName() const { return file_; }

 private:
  QString file_;
};

}  // namespace gauge
