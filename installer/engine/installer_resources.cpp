#include "installer/engine/installer_resources.h"

#include <plist/plist.h>

#include <memory>
#include <optional>

#include "common/installation/installation_layout.h"
#include "common/mailbox/bus_names.h"
#include "common/paths.h"
#include "common/regular_file.h"
#include "platform/codesign/code_signature.h"

namespace installer {

namespace {

constexpr std::string_view kAppIdentifier = mailbox::kInstallerId;
constexpr std::string_view kBundleHelperPath = "Contents/Resources/Native/quota-courier";
constexpr std::string_view kInfoPlistPath = "Contents/Info.plist";
constexpr const char* kDebugBuildKey = "LumoGaugeHelperDebugBuild";
constexpr std::size_t kInfoPlistLimit = 1024 * 1024;

// Validity and signing information of the code at `path`; the reason of a failure does not
// matter here, every one is the same invalidSignature.
std::optional<codesign::SigningInformation> signing(const std::string& path) {
  auto information = codesign::verifyCode(path);
  if (!information) return std::nullopt;
  return *information;
}

// Only a real boolean true counts: a string "YES", a number or an unreadable list is false.
bool isDebugBuild(const std::string& bundle) {
  auto data = common::readRegularFile(common::joinPath(bundle, kInfoPlistPath), kInfoPlistLimit);
  if (!data) return false;
  plist_t root = nullptr;
  plist_from_memory(data->data(), static_cast<uint32_t>(data->size()), &root);
  std::unique_ptr<void, decltype(&plist_free)> owner(root, plist_free);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return false;
  plist_t value = plist_dict_get_item(root, kDebugBuildKey);
  if (!value || plist_get_node_type(value) != PLIST_BOOLEAN) return false;
  uint8_t flag = 0;
  plist_get_bool_val(value, &flag);
  return flag != 0;
}

// The two signatures must agree with each other; no fixed team is expected. Unsigned (ad hoc)
// pairs pass only in a development build.
bool teamsAgree(const std::optional<std::string>& appTeam,
                const std::optional<std::string>& helperTeam, bool debugBuild) {
  if (appTeam && helperTeam) return *appTeam == *helperTeam;
  if (appTeam || helperTeam) return false;
  return debugBuild;
}

}  // namespace

Result<void> InstallerResources::validate(const std::string& bundle) {
  auto app = signing(bundle);
  if (!app) return common::fail(InstallerFailure::invalidSignature);
  auto helper = signing(common::joinPath(bundle, kBundleHelperPath));
  if (!helper) return common::fail(InstallerFailure::invalidSignature);
  if (app->identifier != kAppIdentifier || helper->identifier != installation::kAgentLabel) {
    return common::fail(InstallerFailure::invalidSignature);
  }
  if (!teamsAgree(app->teamIdentifier, helper->teamIdentifier, isDebugBuild(bundle))) {
    return common::fail(InstallerFailure::invalidSignature);
  }
  return {};
}

}  // namespace installer
