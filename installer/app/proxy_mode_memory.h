#pragma once
// The proxy mode the user installed with, remembered as a mode. The installation's own files
// hold only the resulting variables, and those cannot tell "use the system proxy" from a
// manual address once the system's proxy has changed.

#include <memory>
#include <optional>

#include "installer/engine/installer_proxy.h"

namespace installer {

class ProxyModeMemory {
 public:
  virtual ~ProxyModeMemory() = default;
  /// The mode of the last successful install; absent when none was remembered.
  virtual std::optional<InstallerProxyMode> recall() const = 0;
  virtual void remember(InstallerProxyMode mode) = 0;
};

/// In the installer's settings file, ~/.config/lumoGauge/helper.conf (QSettings; blocks on a
/// small file read or write).
std::shared_ptr<ProxyModeMemory> makeProxyModeMemory();

}  // namespace installer
