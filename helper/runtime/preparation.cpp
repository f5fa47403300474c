#include "helper/runtime/preparation.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "common/installation/agent_description.h"
#include "common/installation/installation_layout.h"
#include "common/installation/manifest.h"
#include "common/paths.h"
#include "common/proxy_address.h"
#include "common/search_path.h"
#include "common/unicode.h"
#include "helper/runtime/event_log.h"
#include "helper/runtime/private_files.h"

namespace courier {
namespace {

constexpr std::size_t kMaxInheritedPathBytes = 16384;
// An octal literal, 63 in decimal: as a umask it removes all group and other permissions from
// files the agent creates.
constexpr std::uint64_t kAgentUmask = 077;
constexpr std::uint64_t kThrottleSeconds = 10;

// An empty variable counts as absent.
std::optional<std::string> environmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// Every value below goes into the agent description, which must read back as written: one
// character XML cannot carry would make the whole description unreadable to the agent layer.
bool isDescribable(std::string_view text) {
  return installation::isDescriptionText(text);
}

// The paths of the description: the program, its arguments and the log directory.
bool pathsAreDescribable(const Options& options) {
  std::vector<std::string> paths = options.daemonArguments();
  paths.push_back(options.preparation->executable);
  paths.push_back(options.preparation->logs);
  return std::all_of(paths.begin(), paths.end(), isDescribable);
}

// options.preparation must be present, as it is dereferenced unchecked; prepareInstallation
// returns early without it.
std::optional<std::string> agentDescription(const Options& options,
                                            const std::map<std::string, std::string>& environment) {
  const Options::Preparation& preparation = *options.preparation;
  std::vector<std::string> programArguments = {preparation.executable};
  // The executable comes first, then the daemon's options. These never include --once or
  // --prepare-installation, so the agent starts the daemon loop and not another preparation.
  for (auto& argument : options.daemonArguments()) programArguments.push_back(std::move(argument));
  installation::AgentDescription description{
      .label = std::string(installation::kAgentLabel),
      .programArguments = std::move(programArguments),
      .environmentVariables = environment,
      .runAtLoad = true,
      .keepAlive = true,
      .umask = kAgentUmask,
      .throttleInterval = kThrottleSeconds,
      .processType = "Background",
      .standardOutPath = common::joinPath(preparation.logs, "output.log"),
      .standardErrorPath = common::joinPath(preparation.logs, "events.log")};
  return description.encode();
}

}  // namespace

HelperResult<std::map<std::string, std::string>> installationEnvironment() {
  std::map<std::string, std::string> environment;
  environment["HOME"] = common::homeDirectory();
  if (!isDescribable(environment["HOME"])) {
    return common::fail(failure(code::invalidInstallEnvironment));
  }

  auto inherited = environmentValue("PATH");
  if (inherited && (inherited->size() > kMaxInheritedPathBytes ||
                    common::containsControlCharacter(*inherited) || !isDescribable(*inherited))) {
    return common::fail(failure(code::invalidInstallEnvironment));
  }
  environment["PATH"] = common::searchPathAfter(inherited.value_or(""));

  for (std::string_view name : installation::kProxyAddressVariables) {
    auto value = environmentValue(name);
    if (!value) continue;
    if (!common::isValidProxyAddress(*value) || !isDescribable(*value)) {
      return common::fail(failure(code::invalidProxyConfiguration));
    }
    environment[std::string(name)] = std::move(*value);
  }
  // Exception lists are host patterns, not URLs: spaces after commas are common and harmless.
  for (std::string_view name : installation::kProxyExceptionVariables) {
    auto value = environmentValue(name);
    if (!value) continue;
    if (value->size() > common::kMaxProxyValueBytes || common::containsControlCharacter(*value) ||
        !isDescribable(*value)) {
      return common::fail(failure(code::invalidProxyConfiguration));
    }
    environment[std::string(name)] = std::move(*value);
  }
  return environment;
}

HelperResult<void> prepareInstallation(const Options& options) {
  if (!options.preparation) return {};
  // A path the description cannot carry is a bad argument, refused before anything is written.
  if (!pathsAreDescribable(options)) return common::fail(failure(code::invalidArguments));
  auto environment = installationEnvironment();
  if (!environment) return common::fail(environment.error());
  for (const std::string* directory : {&options.mailbox, &options.preparation->logs}) {
    if (auto created = createPrivateDirectory(*directory); !created) return created;
  }

  // Both documents are encoded before either is written, so an encoding failure leaves no file.
  auto manifestText = installation::Manifest{.configPath = options.config}.encode();
  auto agentText = agentDescription(options, environment.value());
  if (!manifestText || !agentText) return common::fail(failure(code::helperFailed));

  if (auto written = atomicWrite(
          *manifestText, common::joinPath(options.mailbox, installation::mailboxFile::manifest));
      !written) {
    return written;
  }
  if (auto written = atomicWrite(*agentText, options.preparation->plist); !written) return written;
  log(event::installationPrepared);
  return {};
}

}  // namespace courier
