/*
 * Gives the probe's failures one shape: a reason code held as text, either alone as a ProbeFailure
 * or as the error side of a ProbeResult. Code that returns a variant or an optional, such as
 * judgeLine() and OutputLines::commit(), uses probeFailure(), while functions returning
 * ProbeResult use failWith(), which wraps the same value. The codes are views of string literals,
 * so OutputLines::endCode() can hand one out as a plain view.
 */
#pragma once
// The probe's error and every reason code it can carry, in one table. A code travels
// unchanged into the response's errorCode, so these spellings are part of the mailbox format.

#include <string>
#include <string_view>

#include "common/result.h"

namespace courier {

/// The probe's error: one of the reason codes below.
struct ProbeFailure {
  // Owns its text, so the failure does not depend on the view it was built from.
  std::string reasonCode;
  friend bool operator==(const ProbeFailure&, const ProbeFailure&) = default;
};

template <typename T>
using ProbeResult = common::Result<T, ProbeFailure>;

namespace reason {
inline constexpr std::string_view invalidTimeout = "invalid_timeout";
inline constexpr std::string_view absolutePathsRequired = "absolute_paths_required";
inline constexpr std::string_view binaryMissing = "binary_missing";
inline constexpr std::string_view profileMismatch = "profile_mismatch";
inline constexpr std::string_view profileDirectoryRequired = "profile_directory_required";
inline constexpr std::string_view configUnreadable = "config_unreadable";
inline constexpr std::string_view configTooLarge = "config_too_large";
inline constexpr std::string_view accountMissing = "account_missing";
inline constexpr std::string_view accountChanged = "account_changed";
inline constexpr std::string_view launchFailed = "launch_failed";
// Chosen by OutputLines::endCode() when no line was malformed, which includes output that ended
// without a single byte.
inline constexpr std::string_view noResponse = "no_response";
inline constexpr std::string_view malformedResponse = "malformed_response";
inline constexpr std::string_view timeout = "timeout";
inline constexpr std::string_view readFailed = "read_failed";
// Exactly kStdoutLimit bytes still pass; byte 4194305 brings this code.
inline constexpr std::string_view stdoutLimit = "stdout_limit";
inline constexpr std::string_view stdoutLineLimit = "stdout_line_limit";
inline constexpr std::string_view stderrLimit = "stderr_limit";
inline constexpr std::string_view unexpectedControlRequest = "unexpected_control_request";
inline constexpr std::string_view initializeFailed = "initialize_failed";
// Given when a usage answer comes before a successful initialize answer.
inline constexpr std::string_view protocolOrder = "protocol_order";
inline constexpr std::string_view usageFailed = "usage_failed";
inline constexpr std::string_view limitsNotApplicable = "limits_not_applicable";
inline constexpr std::string_view limitsUnavailable = "limits_unavailable";
inline constexpr std::string_view invalidUsage = "invalid_usage";
inline constexpr std::string_view cacheIdentityMissing = "cache_identity_missing";
inline constexpr std::string_view cacheNotRefreshed = "cache_not_refreshed";
inline constexpr std::string_view cancelled = "cancelled";
}  // namespace reason

inline ProbeFailure probeFailure(std::string_view code) {
  return ProbeFailure{std::string(code)};
}

/// `return failWith(reason::timeout);` from any function returning ProbeResult<T>.
inline common::Unexpected<ProbeFailure> failWith(std::string_view code) {
  return common::fail(probeFailure(code));
}

}  // namespace courier
