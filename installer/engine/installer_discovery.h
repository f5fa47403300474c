#pragma once
// Discovery at start-up: the official program, and what an earlier installation left behind.
// Nothing here fails: every problem is an absent result.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

using ProxyEnvironment = std::map<std::string, std::string>;

struct InstallerDiscovery {
  struct SavedInstallation {
    std::string binary;   // the program the installed helper runs
    std::string profile;  // the directory that holds the configured ".claude.json"
    ProxyEnvironment proxyEnvironment;  // only the eight proxy keys
    friend bool operator==(const SavedInstallation&, const SavedInstallation&) = default;
  };

  /// Each defaults `home` to the current user's home directory and `searchPath` to this
  /// process's PATH; all block on file reads.
  static std::optional<std::string> claudeBinary(std::optional<std::string> home = std::nullopt,
                                                 std::optional<std::string> searchPath = std::nullopt);
  /// The paths claudeBinary tries, in order: ~/.local/bin, /opt/homebrew/bin,
  /// /home/linuxbrew/.linuxbrew/bin, /usr/local/bin, /usr/bin, ~/.npm-global/bin, each
  /// ~/.nvm/versions/node entry's bin/ (newest version first), then each absolute directory of
  /// `searchPath` in its order (empty and relative entries name the working directory, which is
  /// no place to take a program from).
  static std::vector<std::string> claudeCandidates(const std::string& home, std::string_view searchPath);
  static bool hasInstallation(std::optional<std::string> home = std::nullopt);
  static std::optional<SavedInstallation> savedInstallation(
      std::optional<std::string> home = std::nullopt);
};

}  // namespace installer
