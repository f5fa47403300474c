// lumo-discover: prints what the installer would discover, validate and take from the system
// proxy settings on this machine, without changing anything.

#include <iostream>
#include <string>

#include "common/paths.h"
#include "installer/engine/installer_configuration.h"
#include "installer/engine/installer_discovery.h"
#include "installer/engine/installer_proxy.h"

namespace {

// Proxy URLs may carry a user name and password; never echo them.
std::string withoutCredentials(const std::string& address) {
  auto authority = address.find("://");
  if (authority == std::string::npos) return address;
  authority += 3;
  // The authority ends at the first slash, question mark or hash, so an "@" in the path or query
  // is not mistaken for the end of credentials. Searching backwards finds the last "@", which also
  // hides a password containing one: after the scheme, "user:p@w@proxy:8080" becomes
  // "***@proxy:8080".
  auto end = address.find_first_of("/?#", authority);
  auto at = address.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < authority) return address;
  return address.substr(0, authority) + "***@" + address.substr(at + 1);
}

std::string describe(const installer::ProxyEnvironment& environment) {
  std::string text = "{";
  for (const auto& [key, value] : environment) {
    // More than the opening brace means an entry is already there; an empty environment prints as
    // "{}".
    if (text.size() > 1) text += ", ";
    text += key + "=" + withoutCredentials(value);
  }
  return text + "}";
}

std::string describe(const installer::Result<void>& result) {
  return result.ok() ? "ok" : std::string(installer::caseName(result.error()));
}

}  // namespace

int main() {
  using installer::InstallerDiscovery;
  auto saved = InstallerDiscovery::savedInstallation();
  // A saved installation decides the program; the search runs only when there is none.
  auto binary = saved ? std::optional(saved->binary)
                      : InstallerDiscovery::claudeBinary(
                            {.systemDirectories = installer::kSystemClaudeDirectories});
  std::cout << "claudeBinary: " << binary.value_or("(none)") << "\n";
  std::cout << "hasInstallation: " << (InstallerDiscovery::hasInstallation() ? "true" : "false")
            << "\n";
  if (saved) {
    std::cout << "savedInstallation: binary=" << saved->binary << " profile=" << saved->profile
              << " proxyEnvironment=" << describe(saved->proxyEnvironment) << "\n";
  } else {
    std::cout << "savedInstallation: (none)\n";
  }

  std::optional<std::string> profile = saved ? std::optional(saved->profile) : std::nullopt;
  // Without a saved profile the configuration file is looked for in the home directory, while the
  // profile itself stays unset.
  std::string loginDirectory = profile.value_or(common::homeDirectory());
  // A program that was not found becomes an empty path, so the checks below still run and print
  // their verdict.
  installer::InstallerConfiguration configuration(
      binary.value_or(""), common::joinPath(loginDirectory, ".claude.json"), profile);
  std::cout << "validate: " << describe(configuration.validate()) << "\n";
  std::cout << "validatePrivatePaths: " << describe(configuration.validatePrivatePaths()) << "\n";
  // Asked for only when a program was found, since the configuration otherwise holds an empty one.
  std::cout << "path: " << (binary ? configuration.path() : "(no program)") << "\n";

  // Read from the system now, so it can differ from the proxy environment saved with the
  // installation above.
  auto proxy = installer::InstallerProxy::currentSystem();
  std::cout << "systemProxy: environment=" << describe(proxy.environment)
            << " requiresManualAddress=" << (proxy.requiresManualAddress ? "true" : "false")
            << "\n";
  // Failed checks appear in the output only; the exit status stays 0.
  return 0;
}
