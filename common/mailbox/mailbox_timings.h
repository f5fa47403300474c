#pragma once
// The helper's time limits, and the clients' waits that follow from them.

namespace mailbox {

/// The helper takes a request whose requestedAtMs lies at most this far behind its clock...
inline constexpr double kRequestMaxAgeMs = 60'000;
/// ...or at most this far ahead of it.
inline constexpr double kRequestMaxAheadMs = 5'000;

/// The helper gives one run of the official program this long to answer.
inline constexpr double kProbeTimeLimitMs = 25'000;

/// An automatic refresh does not ask again within this long of the last reading or request.
inline constexpr double kFreshForMs = 60'000;

/// A request unanswered for this long after its requestedAtMs is no longer waited for: the
/// helper takes it while it is young enough, then probes within its time limit.
inline constexpr double kPendingForMs = kRequestMaxAgeMs + kProbeTimeLimitMs + 5'000;

/// An explicit refresh waits for someone else's unanswered request instead of replacing it
/// only while that request is this young, so the helper will still take it.
inline constexpr double kAdoptableForMs = kRequestMaxAgeMs / 2;

/// A reading older than this is shown as stale, by every view.
inline constexpr double kStaleAfterMs = 10 * 60'000;

}  // namespace mailbox
