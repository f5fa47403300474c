#include "helper/probe/usage_document.h"

#include "common/mailbox/mailbox_keys.h"
#include "helper/probe/probe_failure.h"
#include "helper/probe/usage_sanitizer.h"

namespace courier {

using common::Json;

common::Result<double, ClaudeProbe::Failure> verifiedCache(const Json& config,
                                                           const std::string& accountId,
                                                           const Json& answer, double nowMs) {
  const Json* cache = common::member(config, mailbox::key::cachedUsageUtilization);
  const Json* owner = cache ? common::member(*cache, mailbox::key::accountUuid) : nullptr;
  if (owner == nullptr || !owner->is_string()) return failWith(reason::cacheIdentityMissing);
  if (*owner != accountId) return failWith(reason::accountChanged);

  auto fetchedAtMs = usage::number(common::member(*cache, mailbox::key::fetchedAtMs));
  if (!fetchedAtMs || *fetchedAtMs > nowMs || nowMs - *fetchedAtMs > kCacheFreshnessMs) {
    return failWith(reason::cacheNotRefreshed);
  }

  const Json* utilization = common::member(*cache, mailbox::key::utilization);
  if (utilization == nullptr || !utilization->is_object()) {
    return failWith(reason::cacheNotRefreshed);
  }
  // Both sides hold only doubles after sanitizing, so equality is numeric (1 equals 1.0).
  auto cached = usage::sanitizedUsage(Json{{"rate_limits", *utilization}});
  if (!cached || *cached != answer) return failWith(reason::cacheNotRefreshed);
  return *fetchedAtMs;
}

common::Result<Json, ClaudeProbe::Failure> usageDocument(const AccountIdentity& identity,
                                                         double fetchedAtMs,
                                                         const Json& utilization,
                                                         double completedAtMs) {
  Json document = {
      {mailbox::key::schemaVersion, 1},
      {mailbox::key::source, mailbox::key::officialCli},
      {mailbox::key::completedAtMs, completedAtMs},
      {mailbox::key::oauthAccount, identity},
      {mailbox::key::cachedUsageUtilization,
       {{mailbox::key::accountUuid, identity.at(std::string(mailbox::key::accountUuid))},
        {mailbox::key::fetchedAtMs, fetchedAtMs},
        {mailbox::key::utilization, utilization}}},
  };
  // Strings that passed safeString are valid UTF-8, so this holds; the daemon encodes it again.
  if (!common::dumpJson(document)) return failWith(reason::invalidUsage);
  return document;
}

}  // namespace courier
