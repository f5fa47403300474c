#include "helper/runtime/preparation.h"

#include <plist/plist.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/paths.h"
#include "common/proxy_address.h"
#include "common/search_path.h"
#include "common/unicode.h"
#include "helper/runtime/event_log.h"
#include "helper/runtime/private_files.h"

namespace courier {
namespace {

constexpr std::size_t kMaxInheritedPathBytes = 16384;
constexpr std::array<const char*, 6> kProxyVariables = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                                        "http_proxy", "https_proxy", "all_proxy"};
constexpr std::array<const char*, 2> kExceptionLists = {"NO_PROXY", "no_proxy"};

constexpr const char* kAgentLabel = "com.brenlo.lumoGauge.claude-refresh";
constexpr std::uint64_t kAgentUmask = 077;
constexpr std::uint64_t kThrottleSeconds = 10;

// An empty variable counts as absent.
std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

plist_t stringArray(const std::vector<std::string>& items) {
  plist_t array = plist_new_array();
  for (const auto& item : items) plist_array_append_item(array, plist_new_string(item.c_str()));
  return array;
}

plist_t stringDictionary(const std::map<std::string, std::string>& entries) {
  plist_t dictionary = plist_new_dict();
  for (const auto& [key, value] : entries) {
    plist_dict_set_item(dictionary, key.c_str(), plist_new_string(value.c_str()));
  }
  return dictionary;
}

std::string agentDescription(const Options& options,
                             const std::map<std::string, std::string>& environment) {
  const Options::Preparation& preparation = *options.preparation;
  std::vector<std::string> programArguments = {preparation.executable};
  for (auto& argument : options.daemonArguments()) programArguments.push_back(std::move(argument));

  PlistPtr agent(plist_new_dict());
  plist_t root = agent.get();
  plist_dict_set_item(root, "Label", plist_new_string(kAgentLabel));
  plist_dict_set_item(root, "ProgramArguments", stringArray(programArguments));
  plist_dict_set_item(root, "EnvironmentVariables", stringDictionary(environment));
  plist_dict_set_item(root, "RunAtLoad", plist_new_bool(1));
  plist_dict_set_item(root, "KeepAlive", plist_new_bool(1));
  plist_dict_set_item(root, "Umask", plist_new_uint(kAgentUmask));
  plist_dict_set_item(root, "ThrottleInterval", plist_new_uint(kThrottleSeconds));
  plist_dict_set_item(root, "ProcessType", plist_new_string("Background"));
  plist_dict_set_item(root, "StandardOutPath",
                      plist_new_string(common::joinPath(preparation.logs, "output.log").c_str()));
  plist_dict_set_item(root, "StandardErrorPath",
                      plist_new_string(common::joinPath(preparation.logs, "events.log").c_str()));

  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  std::string text = xml != nullptr ? std::string(xml, length) : std::string();
  plist_to_xml_free(xml);
  return text;
}

std::optional<std::string> manifest(const Options& options) {
  common::Json document = {{"configPath", options.config}, {"provider", "claude"}, {"schemaVersion", 1}};
  return common::dumpJson(document);
}

}  // namespace

HelperResult<std::map<std::string, std::string>> installationEnvironment() {
  std::map<std::string, std::string> environment;
  environment["HOME"] = common::homeDirectory();

  auto inherited = environmentValue("PATH");
  if (inherited &&
      (inherited->size() > kMaxInheritedPathBytes || common::containsControlCharacter(*inherited))) {
    return common::fail(failure(code::invalidInstallEnvironment));
  }
  environment["PATH"] = common::searchPathAfter(inherited.value_or(""));

  for (const char* name : kProxyVariables) {
    auto value = environmentValue(name);
    if (!value) continue;
    if (!common::isValidProxyAddress(*value)) {
      return common::fail(failure(code::invalidProxyConfiguration));
    }
    environment[name] = std::move(*value);
  }
  // Exception lists are host patterns, not URLs: spaces after commas are common and harmless.
  for (const char* name : kExceptionLists) {
    auto value = environmentValue(name);
    if (!value) continue;
    if (value->size() > common::kMaxProxyValueBytes || common::containsControlCharacter(*value)) {
      return common::fail(failure(code::invalidProxyConfiguration));
    }
    environment[name] = std::move(*value);
  }
  return environment;
}

HelperResult<void> prepareInstallation(const Options& options) {
  if (!options.preparation) return {};
  auto environment = installationEnvironment();
  if (!environment) return common::fail(environment.error());
  for (const std::string* directory : {&options.mailbox, &options.preparation->logs}) {
    if (auto created = createPrivateDirectory(*directory); !created) return created;
  }

  // Both documents are encoded before either is written, so an encoding failure leaves no file.
  auto manifestText = manifest(options);
  std::string agentText = agentDescription(options, environment.value());
  if (!manifestText || agentText.empty()) return common::fail(failure(code::helperFailed));

  if (auto written = atomicWrite(*manifestText, common::joinPath(options.mailbox, mailboxFile::manifest));
      !written) {
    return written;
  }
  if (auto written = atomicWrite(agentText, options.preparation->plist); !written) return written;
  log(event::installationPrepared);
  return {};
}

}  // namespace courier
