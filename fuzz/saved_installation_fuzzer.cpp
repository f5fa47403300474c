// An earlier installation's manifest and agent description lie in folders the user (or
// anything running as the user) can write. Reading them back must never crash, and what it
// accepts must be a usable record. The input is the manifest, a line "====", then the agent
// description (XML or binary property list), written to a temporary home each run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/installation/installation_layout.h"
#include "common/paths.h"
#include "installer/engine/installer_discovery.h"

namespace {

constexpr std::string_view kSeparator = "\n====\n";
constexpr const auto& kProxyKeys = installation::kProxyVariables;

struct Home {
  std::string root;
  std::string manifest;
  std::string plist;
};

const Home& home();

void removeHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home().root, ignored);
}

// Never destroyed, so that the exit handler that removes it can still read its path.
const Home& home() {
  static const Home* made = [] {
    // libFuzzer may end the process without running exit handlers, so fuzz.sh names a
    // reusable home inside its build directory; a temporary one serves a run by hand.
    const char* given = std::getenv("LUMO_FUZZ_HOME");
    char pattern[] = "/tmp/lumo-fuzz-home-XXXXXX";
    if (given != nullptr) {
      ::mkdir(given, 0700);
    } else if (::mkdtemp(pattern) == nullptr) {
      std::abort();
    }
    auto* h = new Home{given != nullptr ? given : pattern, "", ""};
    std::string mailbox = common::joinPath(h->root, installation::kMailboxRelativePath);
    std::string agents = common::joinPath(h->root, installation::kAgentDirectoryRelativePath);
    std::error_code ignored;
    std::filesystem::create_directories(mailbox, ignored);
    std::filesystem::create_directories(agents, ignored);
    h->manifest = common::joinPath(mailbox, installation::mailboxFile::manifest);
    h->plist = common::joinPath(h->root, installation::agentDescriptionRelativePath());
    if (given == nullptr) std::atexit(removeHome);
    return h;
  }();
  return *made;
}

void write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find(kSeparator);
  std::string_view manifest = input.substr(0, cut);
  std::string_view plist =
      cut == std::string_view::npos ? "" : input.substr(cut + kSeparator.size());
  write(home().manifest, manifest);
  write(home().plist, plist);

  auto saved = installer::InstallerDiscovery::savedInstallation(home().root);
  if (!installer::InstallerDiscovery::hasInstallation(home().root)) std::abort();
  if (!saved) return 0;
  if (saved->binary.empty() || saved->binary.front() != '/') std::abort();
  if (saved->profile.empty() || saved->profile.front() != '/') std::abort();
  for (const auto& [key, value] : saved->proxyEnvironment) {
    if (std::find(kProxyKeys.begin(), kProxyKeys.end(), key) == kProxyKeys.end()) std::abort();
  }
  return 0;
}
