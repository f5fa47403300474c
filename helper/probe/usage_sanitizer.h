#pragma once
// The official program's usage report rebuilt into a small object of fixed shape: rate-limit
// percentages, reset times and model names only, each checked; anything unexpected inside a
// known field fails the whole report.

#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "helper/probe/claude_probe.h"

namespace courier::usage {

/// A JSON number (never a boolean) that is finite and at least 0; -0 reads as 0.
std::optional<double> number(const common::Json* value);

/// A safe string of at most 128 bytes that is an RFC 3339 date-time, returned as written.
std::optional<std::string> resetString(const common::Json* value);

/// The sanitized usage object of `report`: the known windows and the limits of known kinds.
/// reason::limitsNotApplicable, reason::limitsUnavailable or reason::invalidUsage.
common::Result<common::Json, ClaudeProbe::Failure> sanitizedUsage(const common::Json& report);

}  // namespace courier::usage
