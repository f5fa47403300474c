#pragma once
// The probe's error and the reason codes it can carry: rows of the mailbox's failure-code
// table, which spells them and gives their words.

#include <string>
#include <string_view>

#include "common/mailbox/failure_codes.h"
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
inline constexpr std::string_view invalidTimeout =
    mailbox::codeOf(mailbox::Failure::invalidTimeout);
inline constexpr std::string_view absolutePathsRequired =
    mailbox::codeOf(mailbox::Failure::absolutePathsRequired);
inline constexpr std::string_view binaryMissing = mailbox::codeOf(mailbox::Failure::binaryMissing);
inline constexpr std::string_view profileMismatch =
    mailbox::codeOf(mailbox::Failure::profileMismatch);
inline constexpr std::string_view profileDirectoryRequired =
    mailbox::codeOf(mailbox::Failure::profileDirectoryRequired);
inline constexpr std::string_view configUnreadable =
    mailbox::codeOf(mailbox::Failure::configUnreadable);
inline constexpr std::string_view configTooLarge =
    mailbox::codeOf(mailbox::Failure::configTooLarge);
inline constexpr std::string_view accountMissing =
    mailbox::codeOf(mailbox::Failure::accountMissing);
inline constexpr std::string_view accountChanged =
    mailbox::codeOf(mailbox::Failure::accountChanged);
inline constexpr std::string_view launchFailed = mailbox::codeOf(mailbox::Failure::launchFailed);
inline constexpr std::string_view noResponse = mailbox::codeOf(mailbox::Failure::noResponse);
inline constexpr std::string_view malformedResponse =
    mailbox::codeOf(mailbox::Failure::malformedResponse);
inline constexpr std::string_view timeout = mailbox::codeOf(mailbox::Failure::timeout);
inline constexpr std::string_view readFailed = mailbox::codeOf(mailbox::Failure::readFailed);
inline constexpr std::string_view stdoutLimit = mailbox::codeOf(mailbox::Failure::stdoutLimit);
inline constexpr std::string_view stdoutLineLimit =
    mailbox::codeOf(mailbox::Failure::stdoutLineLimit);
inline constexpr std::string_view stderrLimit = mailbox::codeOf(mailbox::Failure::stderrLimit);
inline constexpr std::string_view unexpectedControlRequest =
    mailbox::codeOf(mailbox::Failure::unexpectedControlRequest);
inline constexpr std::string_view initializeFailed =
    mailbox::codeOf(mailbox::Failure::initializeFailed);
inline constexpr std::string_view protocolOrder = mailbox::codeOf(mailbox::Failure::protocolOrder);
inline constexpr std::string_view usageFailed = mailbox::codeOf(mailbox::Failure::usageFailed);
inline constexpr std::string_view limitsNotApplicable =
    mailbox::codeOf(mailbox::Failure::limitsNotApplicable);
inline constexpr std::string_view limitsUnavailable =
    mailbox::codeOf(mailbox::Failure::limitsUnavailable);
inline constexpr std::string_view invalidUsage = mailbox::codeOf(mailbox::Failure::invalidUsage);
inline constexpr std::string_view cacheIdentityMissing =
    mailbox::codeOf(mailbox::Failure::cacheIdentityMissing);
inline constexpr std::string_view cacheNotRefreshed =
    mailbox::codeOf(mailbox::Failure::cacheNotRefreshed);
inline constexpr std::string_view cancelled = mailbox::codeOf(mailbox::Failure::cancelled);
}  // namespace reason

inline ProbeFailure probeFailure(std::string_view code) {
  return ProbeFailure{std::string(code)};
}

/// `return failWith(reason::timeout);` from any function returning ProbeResult<T>.
inline common::Unexpected<ProbeFailure> failWith(std::string_view code) {
  return common::fail(probeFailure(code));
}

}  // namespace courier
