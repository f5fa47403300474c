#pragma once
// The helper's error value and the wire words it logs or writes: its failure and response
// codes (rows of the mailbox's failure-code table, which spells them) and its event names.

#include <string>
#include <string_view>

#include "common/mailbox/failure_codes.h"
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
inline constexpr std::string_view invalidArguments =
    mailbox::codeOf(mailbox::Failure::invalidArguments);
inline constexpr std::string_view runAsUser = mailbox::codeOf(mailbox::Failure::runAsUser);
inline constexpr std::string_view helperAlreadyRunning =
    mailbox::codeOf(mailbox::Failure::helperAlreadyRunning);
inline constexpr std::string_view mailboxUnavailable =
    mailbox::codeOf(mailbox::Failure::mailboxUnavailable);
inline constexpr std::string_view stateUnavailable =
    mailbox::codeOf(mailbox::Failure::stateUnavailable);
inline constexpr std::string_view invalidRequest =
    mailbox::codeOf(mailbox::Failure::invalidRequest);
inline constexpr std::string_view cancelled = mailbox::codeOf(mailbox::Failure::cancelled);
inline constexpr std::string_view invalidResult = mailbox::codeOf(mailbox::Failure::invalidResult);
inline constexpr std::string_view invalidInstallEnvironment =
    mailbox::codeOf(mailbox::Failure::invalidInstallEnvironment);
inline constexpr std::string_view invalidProxyConfiguration =
    mailbox::codeOf(mailbox::Failure::invalidProxyConfiguration);
inline constexpr std::string_view requestExpired =
    mailbox::codeOf(mailbox::Failure::requestExpired);
inline constexpr std::string_view helperBusy = mailbox::codeOf(mailbox::Failure::helperBusy);
inline constexpr std::string_view helperFailed = mailbox::codeOf(mailbox::Failure::helperFailed);
inline constexpr std::string_view duplicateRequest =
    mailbox::codeOf(mailbox::Failure::duplicateRequest);  // event log only
}  // namespace code

namespace event {
inline constexpr std::string_view helperStarted = "helper_started";
inline constexpr std::string_view helperStopped = "helper_stopped";
// The event bears its code's name.
inline constexpr std::string_view helperFailed = code::helperFailed;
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
