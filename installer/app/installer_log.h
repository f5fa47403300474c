#pragma once
// The installer's log: key=value lines beginning with "event=", under the subsystem
// kLogSubsystem (the installer's identifier) and the category "installer". Progress goes at info
// level, failures at error level.

#include <memory>
#include <string_view>
#include "common/mailbox/bus_names.h"

namespace installer {

inline constexpr std::string_view kLogSubsystem = mailbox::kInstallerId;
inline constexpr std::string_view kLogCategory = "installer";

/// A destination for the model's log lines. Called on the main thread only.
class InstallerLog {
 public:
  virtual ~InstallerLog() = default;
  virtual void info(std::string_view line) = 0;
  virtual void error(std::string_view line) = 0;
};

/// The journal through sd_journal_send (MESSAGE, PRIORITY, SUBSYSTEM, CATEGORY).
class JournaldLog final : public InstallerLog {
 public:
  void info(std::string_view line) override;
  void error(std::string_view line) override;
};

/// One line per entry on standard error: "<subsystem> <category> <level>: <line>".
class StderrLog final : public InstallerLog {
 public:
  void info(std::string_view line) override;
  void error(std::string_view line) override;
};

/// The journal when its socket "/run/systemd/journal/socket" is writable (sd_journal_send
/// reports success even when nobody listens), standard error otherwise.
std::shared_ptr<InstallerLog> makeInstallerLog();

}  // namespace installer
