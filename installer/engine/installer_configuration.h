#pragma once
// The paths one installation works on, and the checks that decide whether it may be installed.

#include <optional>
#include <string>

#include "installer/engine/installer_failure.h"

namespace installer {

/// Immutable once built; usable from any thread. Paths are absolute path strings.
class InstallerConfiguration {
 public:
  /// `home` defaults to the current user's home directory. Never fails; mailbox and install
  /// directory are derived from `home` alone.
  InstallerConfiguration(std::string binary, std::string config,
                         std::optional<std::string> profileDirectory,
                         std::optional<std::string> home = std::nullopt);

  const std::string& binary() const { return binary_; }
  const std::string& config() const { return config_; }
  const std::optional<std::string>& profileDirectory() const { return profileDirectory_; }
  const std::string& mailbox() const { return mailbox_; }
  const std::string& installDirectory() const { return installDirectory_; }
  const std::string& home() const { return home_; }

  /// Blocking file-system checks in order; cliMissing, configMissing or signInMissing.
  Result<void> validate() const;
  /// mailbox and installDirectory inside home, every existing component a real directory of
  /// the effective user; installFailed otherwise.
  Result<void> validatePrivatePaths() const;
  /// The install script's PATH: the binary's directory, its resolved directory, then the six
  /// fixed directories, first occurrence kept, joined by ":".
  std::string path() const;

  friend bool operator==(const InstallerConfiguration&, const InstallerConfiguration&) = default;

 private:
  std::string binary_;
  std::string config_;
  std::optional<std::string> profileDirectory_;
  std::string mailbox_;
  std::string installDirectory_;
  std::string home_;
};

}  // namespace installer
