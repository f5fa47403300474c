#pragma once
// Runs the bundle's install script once, with a closed environment, a time limit and
// cooperative cancellation, and cleans up its whole process group.

#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "installer/engine/installer_configuration.h"
#include "installer/engine/installer_discovery.h"
#include "installer/engine/installer_failure.h"

namespace installer {

enum class InstallerAction { install, uninstall };

struct InstallerRunner {
  static constexpr double kDefaultTimeout = 30;

  /// The script's argument list, the script path first. `resources` is "Contents/Resources".
  static std::vector<std::string> arguments(InstallerAction action, const std::string& resources,
                                            const InstallerConfiguration& configuration);
  /// The script's whole environment: the eight proxy keys that `proxyEnvironment` holds,
  /// HOME and PATH (the configuration's path).
  static std::map<std::string, std::string> environment(const InstallerConfiguration& configuration,
                                                        const ProxyEnvironment& proxyEnvironment);

  /// Checks, then runs the script and waits for it: blocking, so call it from a worker thread,
  /// never the GUI thread. A stop request on `stop` cancels the run (the script's group is
  /// terminated) and yields common::Cancelled; every other failure is an InstallerFailure.
  static common::Result<void, EngineError> run(InstallerAction action, const std::string& bundle,
                                               const InstallerConfiguration& configuration,
                                               const ProxyEnvironment& proxyEnvironment,
                                               std::stop_token stop,
                                               double timeout = kDefaultTimeout);
};

}  // namespace installer
