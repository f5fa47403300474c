#pragma once
// The helper's error value and every wire word it logs or writes: failure and response codes
// and event names. One table, so a code is spelled in exactly one place (the mailbox's file
// names are the installation's, in common/installation/installation_layout.h).

#include <string>
#include <string_view>

#include "common/result.h"

namespace courier {

/// The helper's error: a snake_case code, never a message.
struct HelperFailure {
  std::string code;
  friend bool operator==(const HelperFailure&, const HelperFailure&) = default;
};

template <typename T>
using HelperResult = common::Result<T, HelperFailure>;

namespace code {
inline constexpr std::string_view invalidArguments = "invalid_arguments";
inline constexpr std::string_view runAsUser = "run_as_user";
inline constexpr std::string_view helperAlreadyRunning = "helper_already_running";
inline constexpr std::string_view mailboxUnavailable = "mailbox_unavailable";
inline constexpr std::string_view stateUnavailable = "state_unavailable";
inline constexpr std::string_view invalidRequest = "invalid_request";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view invalidResult = "invalid_result";
inline constexpr std::string_view invalidInstallEnvironment = "invalid_install_environment";
inline constexpr std::string_view invalidProxyConfiguration = "invalid_proxy_configuration";
inline constexpr std::string_view requestExpired = "request_expired";
inline constexpr std::string_view helperBusy = "helper_busy";
inline constexpr std::string_view helperFailed = "helper_failed";
inline constexpr std::string_view duplicateRequest = "duplicate_request";  // event log only
}  // namespace code

namespace event {
inline constexpr std::string_view helperStarted = "helper_started";
inline constexpr std::string_view helperStopped = "helper_stopped";
inline constexpr std::string_view helperFailed = "helper_failed";
inline constexpr std::string_view requestRejected = "request_rejected";
inline constexpr std::string_view requestIgnored = "request_ignored";
inline constexpr std::string_view refreshStarted = "refresh_started";
inline constexpr std::string_view refreshFinished = "refresh_finished";
inline constexpr std::string_view refreshFailed = "refresh_failed";
inline constexpr std::string_view installationPrepared = "installation_prepared";
}  // namespace event

inline HelperFailure failure(std::string_view code) {
  return HelperFailure{std::string(code)};
}

}  // namespace courier
