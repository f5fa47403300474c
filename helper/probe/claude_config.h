#pragma once
// The official program's configuration file, read only: the signed-in account and the
// program's own cache of its last usage report.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "helper/probe/claude_probe.h"

namespace courier {

/// accountUuid always; emailAddress, organizationType, organizationRateLimitTier when usable.
using AccountIdentity = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxConfigBytes = 16777216;

/// The file at `path` (links followed), checked as a whole as common::parseJsonObject checks
/// it, as an object holding only its top-level members oauthAccount and
/// cachedUsageUtilization (those present). Only a regular file is read, and it is opened
/// non-blocking, so a FIFO or device there cannot stall the caller.
/// reason::configTooLarge beyond kMaxConfigBytes; reason::configUnreadable for everything else.
common::Result<common::Json, ClaudeProbe::Failure> readConfig(const std::string& path);
/// The same, reading the file into `buffer`, whose memory the next read reuses.
common::Result<common::Json, ClaudeProbe::Failure> readConfig(const std::string& path,
                                                              std::string& buffer);

/// The identity in `config`'s oauthAccount; reason::accountMissing without a usable accountUuid.
common::Result<AccountIdentity, ClaudeProbe::Failure> account(const common::Json& config);

/// `value` when it is a non-empty JSON string of at most `maximum` bytes with no control
/// character (Cc or Cf); nothing otherwise. `value` is null when the member is missing.
std::optional<std::string> safeString(const common::Json* value, std::size_t maximum);

}  // namespace courier
