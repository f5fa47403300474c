// Convenience construction: discovery at start-up and the real side effects.

#include "common/paths.h"
#include "installer/app/installer_model.h"
#include "installer/app/real_operations.h"
#include "installer/app/running_bundle.h"

namespace installer {

// Collects what a new model starts from and passes it down a chain of delegating constructors. The
// two-argument constructor fills a Startup, with sample values for a preview or discovered ones
// otherwise; the next unpacks it and adds the real script runner and mailbox delivery. The lookups
// are thus finished before the main constructor begins.
struct InstallerModel::Startup {
  std::string home;
  std::optional<std::string> binary;
  InstallerProxy systemProxy;
  bool installed = false;
  std::optional<InstallerDiscovery::SavedInstallation> saved;
};

// Looks up nothing but the home directory. The flag installed stays false and saved stays empty,
// so the preview resembles a machine without a helper.
InstallerModel::Startup InstallerModel::previewStartup() {
  InstallerModel::Startup startup;
  startup.home = common::homeDirectory();
  startup.binary = "/Users/you/.local/bin/claude";
  startup.systemProxy.environment = {{"HTTPS_PROXY", "http://127.0.0.1:6152"}};
  return startup;
}

// In this order: the saved installation, the program only when nothing was saved, the desktop
// proxy, then whether helper files exist.
InstallerModel::Startup InstallerModel::discoveredStartup() {
  InstallerModel::Startup startup;
  startup.home = common::homeDirectory();
  startup.saved = InstallerDiscovery::savedInstallation(startup.home);
  // The saved path is copied, not moved, because the saved record itself still goes to the model.
  startup.binary = startup.saved
                       ? std::optional(startup.saved->binary)
                       : InstallerDiscovery::claudeBinary(
                             {.systemDirectories = kSystemClaudeDirectories, .home = startup.home});
  startup.systemProxy = InstallerProxy::currentSystem();
  startup.installed = InstallerDiscovery::hasInstallation(startup.home);
  return startup;
}

// Only the chosen branch is evaluated, so a preview performs none of the discovery.
InstallerModel::InstallerModel(bool preview, QObject* parent)
    : InstallerModel(preview ? previewStartup() : discoveredStartup(), preview, parent) {}

InstallerModel::InstallerModel(Startup startup, bool preview, QObject* parent)
    : InstallerModel(std::move(startup.home), std::move(startup.binary),
                     std::move(startup.systemProxy), startup.installed, std::move(startup.saved),
                     preview,
                     Services{scriptRunOperation(runningBundle()), mailboxDelivery(),
                              installationCheck(), nullptr, nullptr, makeProxyModeMemory()},
                     parent) {}

}  // namespace installer
