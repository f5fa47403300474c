/*
 * Names the reason codes as constants and turns one into a failed result carrying a
 * ClaudeProbe::Failure. The texts match those in probe_failure.h one for one, so a spelling
 * changed in one table has to change in the other to keep them equal. One source file cannot
 * include both headers: each defines courier::failWith(std::string_view), and the two differ only
 * in return type, which C++ does not allow as an overload.
 */
#pragma once
// Every reason code the probe can fail with, in one table. A code travels unchanged into the
// response's errorCode, so these spellings are part of the mailbox format.

#include <string>
#include <string_view>

#include "common/result.h"
#include "helper/probe/claude_probe.h"

namespace courier::reason {

inline constexpr std::string_view kInvalidTimeout = "invalid_timeout";
inline constexpr std::string_view kAbsolutePathsRequired = "absolute_paths_required";
inline constexpr std::string_view kBinaryMissing = "binary_missing";
inline constexpr std::string_view kProfileMismatch = "profile_mismatch";
inline constexpr std::string_view kProfileDirectoryRequired = "profile_directory_required";
inline constexpr std::string_view kConfigUnreadable = "config_unreadable";
inline constexpr std::string_view kConfigTooLarge = "config_too_large";
inline constexpr std::string_view kAccountMissing = "account_missing";
inline constexpr std::string_view kAccountChanged = "account_changed";
inline constexpr std::string_view kLaunchFailed = "launch_failed";
inline constexpr std::string_view kNoResponse = "no_response";
inline constexpr std::string_view kMalformedResponse = "malformed_response";
inline constexpr std::string_view kTimeout = "timeout";
inline constexpr std::string_view kReadFailed = "read_failed";
// This is the code's text; courier::kStdoutLimit in exchange.h is a byte count with the same name,
// so the reason:: qualifier decides which one is meant.
inline constexpr std::string_view kStdoutLimit = "stdout_limit";
inline constexpr std::string_view kStdoutLineLimit = "stdout_line_limit";
inline constexpr std::string_view kStderrLimit = "stderr_limit";
inline constexpr std::string_view kUnexpectedControlRequest = "unexpected_control_request";
inline constexpr std::string_view kInitializeFailed = "initialize_failed";
inline constexpr std::string_view kProtocolOrder = "protocol_order";
inline constexpr std::string_view kUsageFailed = "usage_failed";
inline constexpr std::string_view kLimitsNotApplicable = "limits_not_applicable";
inline constexpr std::string_view kLimitsUnavailable = "limits_unavailable";
inline constexpr std::string_view kInvalidUsage = "invalid_usage";
inline constexpr std::string_view kCacheIdentityMissing = "cache_identity_missing";
inline constexpr std::string_view kCacheNotRefreshed = "cache_not_refreshed";
inline constexpr std::string_view kCancelled = "cancelled";

}  // namespace courier::reason

namespace courier {

/// `return failWith(reason::kTimeout);` from any function returning Result<T, Failure>.
inline common::Unexpected<ClaudeProbe::Failure> failWith(std::string_view code) {
  // The view is copied into a string here, so the caller's text need not outlive the call.
  return common::fail(ClaudeProbe::Failure{std::string(code)});
}

}  // namespace courier
