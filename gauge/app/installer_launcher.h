#pragma once
// Opening the installer "lumoGauge Helper", which installs or repairs the helper and then
// hands the mailbox back to this application.

#include <memory>

#include "common/mailbox/bus_names.h"

namespace gauge {

/// The installer's desktop entry, looked up in the XDG data directories.
inline constexpr const char* kInstallerDesktopEntry = mailbox::kInstallerDesktopEntry.data();

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  /// Starts the installer; false when no desktop entry names it or the launch failed.
  /// Main thread; returns once the launch was handed to the system.
  virtual bool launch() = 0;
};

/// The installer through its desktop entry kInstallerDesktopEntry, launched by GIO.
std::unique_ptr<InstallerLauncher> makeDesktopEntryLauncher();

}  // namespace gauge
