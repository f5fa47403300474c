#include "installer/engine/installer_discovery.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/installation/agent_description.h"
#include "common/installation/installation_layout.h"
#include "common/installation/installed_files.h"
#include "common/installation/manifest.h"
#include "common/paths.h"
#include "common/regular_file.h"

namespace installer {
namespace {

constexpr std::size_t kMaxInstallationFileBytes = 64 * 1024;

std::string resolveHome(const std::optional<std::string>& home) {
  return home ? *home : common::homeDirectory();
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Compares two digit runs by value: without leading zeros, the longer run is larger.
int compareDigitRuns(std::string_view a, std::string_view b) {
  // A run of zeros strips to nothing, so 0 and 000 compare equal.
  auto strip = [](std::string_view run) {
    std::size_t first = run.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : run.substr(first);
  };
  a = strip(a);
  b = strip(b);
  // For 007 and 12 the stripped runs are 7 and 12, and length 1 against 2 gives -1. Runs of equal
  // length order as text, so no number is ever parsed and a long run cannot overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Byte order, except that runs of digits compare by their numeric value ("v20" > "v9").
int compareNumerically(std::string_view a, std::string_view b) {
  // Comparing v18.9.0 with v18.19.1, the v, the runs 18 and 18 and the dot are equal; then 9
  // against 19 gives -1, although the byte 9 is greater than the byte 1.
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
      // Both indexes already stand behind their runs, so the increments below must be skipped.
      continue;
    }
    // Plain char may be signed, which would sort bytes above 127 before ASCII.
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
  // increment(error) reports a failure through error where ++ would throw. A failure ends the
  // loop, and the partial listing is then dropped.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    entries.push_back(it->path().string());
  }
  if (error) return {};
  // Greater than zero puts the newest first; names that compare equal, such as v1 and v01, keep
  // their listing order.
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return compareNumerically(common::lastComponent(a), common::lastComponent(b)) > 0;
  });
  return entries;
}

// The value after the first occurrence of `name`; later occurrences are never looked at.
std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name) {
  auto it = std::find(arguments.begin(), arguments.end(), name);
  if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
  return *std::next(it);
}

std::string manifestPath(const std::string& home) {
  return installation::manifestPath(common::joinPath(home, installation::kMailboxRelativePath));
}

// The manifest's configPath when the manifest is one this system wrote.
std::optional<std::string> manifestConfigPath(const std::string& home) {
  auto data = common::readRegularFile(manifestPath(home), kMaxInstallationFileBytes);
  if (!data) return std::nullopt;
  auto manifest = installation::Manifest::decode(*data);
  if (!manifest || manifest->schemaVersion != 1 || manifest->provider != "claude")
    return std::nullopt;
  const std::string& path = manifest->configPath;
  if (path.empty() || path.front() != '/' || common::lastComponent(path) != ".claude.json") {
    return std::nullopt;
  }
  return path;
}

std::optional<installation::AgentDescription> readAgentDescription(const std::string& home) {
  auto data =
      common::readRegularFile(installation::agentDescriptionPath(home), kMaxInstallationFileBytes);
  if (!data) return std::nullopt;
  // A key of the wrong type counts as absent: an environment that is not a dictionary of
  // strings carries no proxy, and a label or argument list of the wrong type matches nothing.
  auto description = installation::AgentDescription::decode(
      *data, installation::AgentDescription::WrongType::treatAsAbsent);
  if (!description) return std::nullopt;
  return std::move(*description);
}

// Only the eight proxy keys.
ProxyEnvironment proxyVariables(const installation::AgentDescription& description) {
  ProxyEnvironment kept;
  if (!description.environmentVariables) return kept;
  for (const auto& [key, value] : *description.environmentVariables) {
    if (std::find(installation::kProxyVariables.begin(), installation::kProxyVariables.end(),
                  key) != installation::kProxyVariables.end()) {
      kept.emplace(key, value);
    }
  }
  return kept;
}

}  // namespace

// The candidates are not checked for existence and may repeat, as when a search path entry is also
// a system directory.
std::vector<std::string> InstallerDiscovery::claudeCandidates(
    const std::string& home, std::span<const std::string_view> systemDirectories,
    std::string_view searchPath) {
  std::vector<std::string> candidates = {common::joinPath(home, ".local/bin/claude")};
  for (std::string_view directory : systemDirectories) {
    candidates.push_back(common::joinPath(directory, "claude"));
  }
  candidates.push_back(common::joinPath(home, ".npm-global/bin/claude"));
  for (const auto& version : nodeVersionDirectories(home)) {
    candidates.push_back(common::joinPath(version, "bin/claude"));
  }
  for (std::string_view rest = searchPath; !rest.empty();) {
    std::size_t colon = rest.find(':');
    std::string_view directory = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // Empty and relative entries would depend on the current directory, so they are skipped:
    // /usr/bin::bin adds only /usr/bin/claude.
    if (!directory.empty() && directory.front() == '/') {
      candidates.push_back(common::joinPath(directory, "claude"));
    }
  }
  return candidates;
}

std::optional<std::string> InstallerDiscovery::claudeBinary(const ClaudeSearch& search) {
  std::string searchPath;
  // A given search path replaces PATH even when it is empty, and then adds no candidates.
  if (search.searchPath) {
    searchPath = *search.searchPath;
  } else if (const char* inherited = std::getenv("PATH")) {
    searchPath = inherited;
  }
  for (auto& candidate :
       claudeCandidates(resolveHome(search.home), search.systemDirectories, searchPath)) {
    if (common::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool InstallerDiscovery::hasInstallation(std::optional<std::string> home) {
  std::string root = resolveHome(home);
  return common::fileExists(manifestPath(root)) ||
         common::fileExists(installation::agentDescriptionPath(root));
}

std::optional<InstallerDiscovery::SavedInstallation> InstallerDiscovery::savedInstallation(
    std::optional<std::string> home) {
  std::string root = resolveHome(home);
  auto configPath = manifestConfigPath(root);
  if (!configPath) return std::nullopt;
  auto agent = readAgentDescription(root);
  if (!agent || agent->label != installation::kAgentLabel || !agent->programArguments) {
    return std::nullopt;
  }
  const std::vector<std::string>& arguments = *agent->programArguments;
  // An absent option never equals a string, so a missing --config-file ends here too. The match
  // ties the two files to the same installation.
  if (argument(arguments, "--config-file") != *configPath) return std::nullopt;
  auto binary = argument(arguments, "--claude-bin");
  if (!binary || binary->empty() || binary->front() != '/') return std::nullopt;
  return SavedInstallation{*binary, common::parentPath(*configPath), proxyVariables(*agent)};
}

}  // namespace installer
