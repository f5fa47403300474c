#pragma once
// The proof that the official program refreshed its own cache for this answer, and the usage
// document built from a proven answer.

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "helper/probe/claude_config.h"
#include "helper/probe/claude_probe.h"

namespace courier {

inline constexpr double kCacheFreshnessMs = 60000;

/// Checks the configuration's cachedUsageUtilization against the sanitized answer received at
/// `nowMs`: it names `accountId` (reason::cacheIdentityMissing without a string accountUuid,
/// reason::accountChanged for another one), was filled at most 60,000 ms before `nowMs` and not
/// after it, and sanitizes to exactly `answer` (reason::cacheNotRefreshed otherwise). Returns the
/// cache's fetchedAtMs.
common::Result<double, ClaudeProbe::Failure> verifiedCache(const common::Json& config,
                                                           const std::string& accountId,
                                                           const common::Json& answer,
                                                           double nowMs);

/// The usage document; reason::invalidUsage if its text could not be encoded.
common::Result<common::Json, ClaudeProbe::Failure> usageDocument(const AccountIdentity& identity,
                                                                 double fetchedAtMs,
                                                                 const common::Json& utilization,
                                                                 double completedAtMs);

}  // namespace courier
