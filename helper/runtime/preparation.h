#pragma once
// Preparation mode: the installation manifest and the agent description.

#include <map>
#include <string>

#include "helper/runtime/helper_failure.h"
#include "helper/runtime/options.h"

namespace courier {

/// The agent's environment from this process's own: HOME, PATH (own + ":" + default list),
/// the six proxy variables and the two exception lists when present and non-empty, each
/// checked. code::invalidInstallEnvironment or code::invalidProxyConfiguration.
HelperResult<std::map<std::string, std::string>> installationEnvironment();

/// With options.preparation present: environment check, private mailbox and log directory,
/// manifest.json, the agent description (XML property list) at its path, then the event
/// installation_prepared. Stops at the first failure; a bad environment writes nothing.
HelperResult<void> prepareInstallation(const Options& options);

}  // namespace courier
