#include "helper/probe/claude_config.h"

#include <array>
#include <string_view>

#include "common/json_members.h"
#include "common/mailbox/mailbox_keys.h"
#include "common/regular_file.h"
#include "common/unicode.h"
#include "helper/probe/probe_failure.h"

namespace courier {

namespace {

constexpr std::size_t kMaxAccountIdBytes = 256;
constexpr std::size_t kMaxOptionalBytes = 512;
constexpr std::array<std::string_view, 3> kOptionalMembers = {
    mailbox::key::emailAddress, "organizationType", "organizationRateLimitTier"};
// The only members the probe reads; real files also hold large maps (projects, history)
// that need checking but not building.
constexpr std::array<std::string_view, 2> kReadMembers = {mailbox::key::oauthAccount,
                                                          mailbox::key::cachedUsageUtilization};

}  // namespace

common::Result<common::Json, ClaudeProbe::Failure> readConfig(const std::string& path) {
  // This buffer lives for one call; a caller that reads repeatedly should pass its own to the
  // other overload.
  std::string buffer;
  return readConfig(path, buffer);
}

common::Result<common::Json, ClaudeProbe::Failure> readConfig(const std::string& path,
                                                              std::string& buffer) {
  // Non-blocking, and only a regular file: a FIFO in its place must not hang the probe.
  auto read =
      common::readRegularFileInto(path, kMaxConfigBytes, buffer, {.slack = common::kJsonReadSlack});
  if (!read) {
    return failWith(read.error() == common::RegularFileReadError::tooLarge
                        ? reason::configTooLarge
                        : reason::configUnreadable);
  }
  auto config = common::parseJsonObjectMembersInPlace(buffer, kReadMembers);
  // A file that does not parse gets the same code as one that cannot be read; only excessive size
  // is told apart.
  if (!config) return failWith(reason::configUnreadable);
  return std::move(*config);
}

common::Result<AccountIdentity, ClaudeProbe::Failure> account(const common::Json& config) {
  const common::Json* oauth = common::member(config, mailbox::key::oauthAccount);
  if (oauth == nullptr || !oauth->is_object()) return failWith(reason::accountMissing);
  auto uuid = safeString(common::member(*oauth, mailbox::key::accountUuid), kMaxAccountIdBytes);
  if (!uuid) return failWith(reason::accountMissing);
  AccountIdentity identity = {{std::string(mailbox::key::accountUuid), *uuid}};
  for (auto key : kOptionalMembers) {
    if (auto value = safeString(common::member(*oauth, key), kMaxOptionalBytes)) {
      identity.emplace(std::string(key), *value);
    }
  }
  return identity;
}

std::optional<std::string> safeString(const common::Json* value, std::size_t maximum) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // The limit is inclusive and counts bytes, not characters: "é" takes two bytes in UTF-8, so 256
  // bytes hold 128 of them.
  if (text.empty() || text.size() > maximum || common::containsControlCharacter(text)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace courier
