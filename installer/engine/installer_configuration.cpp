#include "installer/engine/installer_configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "common/installation/installation_layout.h"
#include "common/json.h"
#include "common/mailbox/mailbox_keys.h"
#include "common/paths.h"
#include "common/regular_file.h"
#include "common/search_path.h"
#include "common/unicode.h"

namespace installer {
namespace {

constexpr std::size_t kMaxConfigBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxAccountIdBytes = 256;
constexpr std::string_view kConfigFileName = ".claude.json";

bool isAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// The file the chosen login directory implies: the given one, or the user's real home (not the
// configuration's `home`, which may point elsewhere).
bool belongsToLoginDirectory(const std::string& config,
                             const std::optional<std::string>& profileDirectory) {
  std::string directory = profileDirectory ? *profileDirectory : common::homeDirectory();
  return common::resolveSymlinks(config) ==
         common::resolveSymlinks(common::joinPath(directory, kConfigFileName));
}

bool isUsableAccountId(const std::string& id) {
  return !id.empty() && id.size() <= kMaxAccountIdBytes && !common::containsControlCharacter(id);
}

// Steps past the type check: every error here means the user is not signed in, except an
// unopenable or non-regular file, which means the login directory is wrong.
Result<void> checkSignedIn(const std::string& config) {
  auto data = common::readRegularFile(config, kMaxConfigBytes);
  if (!data) {
    return common::fail(data.error() == common::RegularFileReadError::unopenable
                            ? InstallerFailure::configMissing
                            : InstallerFailure::signInMissing);
  }
  auto root = common::parseJsonObject(*data);
  if (!root) return common::fail(InstallerFailure::signInMissing);
  const common::Json* account = common::member(*root, mailbox::key::oauthAccount);
  if (account == nullptr || !account->is_object())
    return common::fail(InstallerFailure::signInMissing);
  const common::Json* id = common::member(*account, mailbox::key::accountUuid);
  if (id == nullptr || !id->is_string() || !isUsableAccountId(id->get_ref<const std::string&>())) {
    return common::fail(InstallerFailure::signInMissing);
  }
  return {};
}

// Every existing component below `home` on the way to `target` must be a real directory of
// the effective user; missing ones (and so everything below them) are not there to check.
Result<void> checkPrivatePath(const std::string& home, const std::string& standardizedHome,
                              const std::string& target) {
  // The trailing slash keeps siblings out: with home /home/ann the prefix is /home/ann/, which
  // /home/ann2/x does not start with.
  std::string prefix = standardizedHome + "/";
  std::string standardized = common::standardizePath(target);
  if (standardized.compare(0, prefix.size(), prefix) != 0) {
    return common::fail(InstallerFailure::installFailed);
  }
  // The walk starts at home as it was given, and home itself is not examined, only what lies below
  // it.
  std::string cursor = home;
  for (const auto& component :
       common::pathComponents(std::string_view(standardized).substr(prefix.size()))) {
    cursor = common::joinPath(cursor, component);
    // lstat does not follow a link in the last component, so a symbolic link shows up as itself
    // and fails the directory test, even one that points to a directory.
    struct stat info {};
    if (::lstat(cursor.c_str(), &info) != 0) {
      // Deeper components then give ENOENT as well, so a path that does not exist yet passes.
      // Other errors, such as EACCES, fail the check because nothing is known about the component.
      if (errno == ENOENT) continue;
      return common::fail(InstallerFailure::installFailed);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      return common::fail(InstallerFailure::installFailed);
    }
  }
  return {};
}

}  // namespace

InstallerConfiguration::InstallerConfiguration(std::string binary, std::string config,
                                               std::optional<std::string> profileDirectory,
                                               std::optional<std::string> home)
    : binary_(std::move(binary)),
      config_(std::move(config)),
      profileDirectory_(std::move(profileDirectory)),
      home_(home ? std::move(*home) : common::homeDirectory()) {
  // Set here rather than in the initializer list because home_ is declared after both members and
  // would not be initialized yet.
  mailbox_ = common::joinPath(home_, installation::kMailboxRelativePath);
  installDirectory_ = common::joinPath(home_, installation::kInstallRelativePath);
}

Result<void> InstallerConfiguration::validate() const {
  // The order fixes which failure is reported: with both program and configuration file missing,
  // the result is cliMissing.
  if (!isAbsolute(binary_) || !common::isExecutableFile(binary_)) {
    return common::fail(InstallerFailure::cliMissing);
  }
  if (!isAbsolute(config_) || !common::fileExists(config_) ||
      !belongsToLoginDirectory(config_, profileDirectory_)) {
    return common::fail(InstallerFailure::configMissing);
  }
  return checkSignedIn(config_);
}

Result<void> InstallerConfiguration::validatePrivatePaths() const {
  std::string standardizedHome = common::standardizePath(home_);
  for (const std::string* target : {&mailbox_, &installDirectory_}) {
    if (auto checked = checkPrivatePath(home_, standardizedHome, *target); !checked) return checked;
  }
  return {};
}

std::string InstallerConfiguration::path() const {
  // For a link /home/ann/bin/claude to /opt/claude/bin/claude this gives /home/ann/bin and
  // /opt/claude/bin, so programs next to either are found.
  std::vector<std::string> directories = {common::parentPath(binary_),
                                          common::parentPath(common::resolveSymlinks(binary_))};
  directories.insert(directories.end(), common::kDefaultSearchDirectories.begin(),
                     common::kDefaultSearchDirectories.end());
  std::vector<std::string> kept;
  for (auto& directory : directories) {
    // A linear search keeps the order, which a sorted set would lose, and PATH order decides which
    // program is found first.
    if (std::find(kept.begin(), kept.end(), directory) == kept.end()) kept.push_back(directory);
  }
  std::string joined;
  for (const auto& directory : kept) {
    // Adding the colon only once something is joined avoids a leading one, which shells read as
    // the current directory.
    if (!joined.empty()) joined += ':';
    joined += directory;
  }
  return joined;
}

}  // namespace installer
