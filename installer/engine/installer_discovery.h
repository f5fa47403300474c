#pragma once
// Discovery at start-up: the official program, and what an earlier installation left behind.
// Nothing here fails: every problem is an absent result.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

using ProxyEnvironment = std::map<std::string, std::string>;

/// The machine-wide directories a package manager installs the official program into, in the
/// order discovery tries them: Homebrew's, Linuxbrew's, then npm's (NodeSource's and Debian's).
inline constexpr std::array<std::string_view, 4> kSystemClaudeDirectories = {
    "/opt/homebrew/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/usr/bin"};

struct InstallerDiscovery {
  struct SavedInstallation {
    std::string binary;                 // the program the installed helper runs
    std::string profile;                // the directory that holds the configured ".claude.json"
    ProxyEnvironment proxyEnvironment;  // only the eight proxy keys
    friend bool operator==(const SavedInstallation&, const SavedInstallation&) = default;
  };

  /// Where claudeBinary looks. Production passes kSystemClaudeDirectories; tests pass
  /// directories of their own, so that what the machine has installed never decides.
  struct ClaudeSearch {
    std::span<const std::string_view> systemDirectories;
    std::optional<std::string> home;        // absent: the current user's home directory
    std::optional<std::string> searchPath;  // absent: this process's PATH
  };

  /// The first executable of claudeCandidates; blocks on file reads.
  static std::optional<std::string> claudeBinary(const ClaudeSearch& search);
  /// The paths claudeBinary tries, in order: ~/.local/bin, each of `systemDirectories`,
  /// ~/.npm-global/bin, each ~/.nvm/versions/node entry's bin/ (newest version first), then
  /// each absolute directory of `searchPath` in its order (empty and relative entries name the
  /// working directory, which is no place to take a program from).
  static std::vector<std::string> claudeCandidates(
      const std::string& home, std::span<const std::string_view> systemDirectories,
      std::string_view searchPath);
  static bool hasInstallation(std::optional<std::string> home = std::nullopt);
  static std::optional<SavedInstallation> savedInstallation(
      std::optional<std::string> home = std::nullopt);
};

}  // namespace installer
