#include "installer/engine/installer_discovery.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/json.h"
#include "common/json_number.h"
#include "common/paths.h"
#include "common/regular_file.h"

namespace installer {
namespace {

constexpr std::string_view kManifestPath = ".local/share/lumoGauge/claude-refresh/manifest.json";
constexpr std::string_view kAgentDescriptionPath =
    "Library/LaunchAgents/com.brenlo.lumoGauge.claude-refresh.plist";
constexpr std::string_view kAgentLabel = "com.brenlo.lumoGauge.claude-refresh";
constexpr std::size_t kMaxInstallationFileBytes = 64 * 1024;

constexpr std::array<std::string_view, 8> kProxyKeys = {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                                        "NO_PROXY",   "http_proxy",  "https_proxy",
                                                        "all_proxy",  "no_proxy"};

std::string resolveHome(const std::optional<std::string>& home) {
  return home ? *home : common::homeDirectory();
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Compares two digit runs by value: without leading zeros, the longer run is larger.
int compareDigitRuns(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view run) {
    std::size_t first = run.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : run.substr(first);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Byte order, except that runs of digits compare by their numeric value ("v20" > "v9").
int compareNumerically(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t runA = i;
      std::size_t runB = j;
      while (i < a.size() && isDigit(a[i])) ++i;
      while (j < b.size() && isDigit(b[j])) ++j;
      if (int order = compareDigitRuns(a.substr(runA, i - runA), b.substr(runB, j - runB))) {
        return order;
      }
      continue;
    }
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i == a.size() && j == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

// The entries of the Node version directory, newest first; a listing error gives none.
std::vector<std::string> nodeVersionDirectories(const std::string& home) {
  std::error_code error;
  std::filesystem::directory_iterator it(common::joinPath(home, ".nvm/versions/node"), error);
  std::vector<std::string> entries;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    entries.push_back(it->path().string());
  }
  if (error) return {};
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return compareNumerically(common::lastComponent(a), common::lastComponent(b)) > 0;
  });
  return entries;
}

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::optional<std::string> plistString(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::vector<std::string>> plistStrings(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
  std::vector<std::string> strings;
  for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
    auto element = plistString(plist_array_get_item(node, i));
    if (!element) return std::nullopt;
    strings.push_back(std::move(*element));
  }
  return strings;
}

// Every entry of a dictionary of strings; absent when it is anything else.
std::optional<ProxyEnvironment> plistStringDictionary(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
  ProxyEnvironment entries;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  bool allStrings = true;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, iter, &key, &value);
    std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
    if (value == nullptr) break;
    auto text = plistString(value);
    if (key == nullptr || !text) {
      allStrings = false;
      break;
    }
    entries.emplace(key, std::move(*text));
  }
  std::free(iter);
  if (!allStrings) return std::nullopt;
  return entries;
}

// The value after the first occurrence of `name`; later occurrences are never looked at.
std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name) {
  auto it = std::find(arguments.begin(), arguments.end(), name);
  if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
  return *std::next(it);
}

// The manifest's "configPath" when the manifest is one this system wrote.
std::optional<std::string> manifestConfigPath(const std::string& home) {
  auto data = common::readRegularFile(common::joinPath(home, kManifestPath), kMaxInstallationFileBytes);
  if (!data) return std::nullopt;
  auto manifest = common::parseJsonObject(*data);
  if (!manifest) return std::nullopt;
  const common::Json* version = common::member(*manifest, "schemaVersion");
  if (common::jsonInteger(version) != 1 || common::jsonNumber(version) != 1.0) return std::nullopt;
  const common::Json* provider = common::member(*manifest, "provider");
  if (provider == nullptr || *provider != "claude") return std::nullopt;
  const common::Json* configPath = common::member(*manifest, "configPath");
  if (configPath == nullptr || !configPath->is_string()) return std::nullopt;
  std::string path = configPath->get<std::string>();
  if (path.empty() || path.front() != '/' || common::lastComponent(path) != ".claude.json") {
    return std::nullopt;
  }
  return path;
}

PlistPtr readAgentDescription(const std::string& home) {
  auto data =
      common::readRegularFile(common::joinPath(home, kAgentDescriptionPath), kMaxInstallationFileBytes);
  if (!data || data->empty()) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
  PlistPtr owned(root);
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return nullptr;
  return owned;
}

ProxyEnvironment proxyVariables(plist_t environment) {
  ProxyEnvironment kept;
  if (auto all = plistStringDictionary(environment)) {
    for (auto& [key, value] : *all) {
      if (std::find(kProxyKeys.begin(), kProxyKeys.end(), key) != kProxyKeys.end()) {
        kept.emplace(key, value);
      }
    }
  }
  return kept;
}

}  // namespace

std::vector<std::string> InstallerDiscovery::claudeCandidates(const std::string& home) {
  std::vector<std::string> candidates = {common::joinPath(home, ".local/bin/claude"),
                                         "/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                                         common::joinPath(home, ".npm-global/bin/claude")};
  for (const auto& version : nodeVersionDirectories(home)) {
    candidates.push_back(common::joinPath(version, "bin/claude"));
  }
  return candidates;
}

std::optional<std::string> InstallerDiscovery::claudeBinary(std::optional<std::string> home) {
  for (auto& candidate : claudeCandidates(resolveHome(home))) {
    if (common::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool InstallerDiscovery::hasInstallation(std::optional<std::string> home) {
  std::string root = resolveHome(home);
  return common::fileExists(common::joinPath(root, kManifestPath)) ||
         common::fileExists(common::joinPath(root, kAgentDescriptionPath));
}

std::optional<InstallerDiscovery::SavedInstallation> InstallerDiscovery::savedInstallation(
    std::optional<std::string> home) {
  std::string root = resolveHome(home);
  auto configPath = manifestConfigPath(root);
  if (!configPath) return std::nullopt;
  PlistPtr agent = readAgentDescription(root);
  if (!agent) return std::nullopt;
  auto* dictionary = static_cast<plist_t>(agent.get());
  if (plistString(plist_dict_get_item(dictionary, "Label")) != kAgentLabel) return std::nullopt;
  auto arguments = plistStrings(plist_dict_get_item(dictionary, "ProgramArguments"));
  if (!arguments) return std::nullopt;
  if (argument(*arguments, "--config-file") != *configPath) return std::nullopt;
  auto binary = argument(*arguments, "--claude-bin");
  if (!binary || binary->empty() || binary->front() != '/') return std::nullopt;
  return SavedInstallation{*binary, common::parentPath(*configPath),
                           proxyVariables(plist_dict_get_item(dictionary, "EnvironmentVariables"))};
}

}  // namespace installer
