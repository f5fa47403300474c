#pragma once
// The usage document of a successful response, decoded for display: one meter per window
// and per limit present, the account and the time of the reading. Every string decoded is
// made safe to show (display_text.h); the document itself is kept exactly as received.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/mailbox/mailbox_timings.h"
#include "common/mailbox/meter_kinds.h"

namespace gauge {

using mailbox::meterKey;
using mailbox::MeterKind;

struct Meter {
  MeterKind kind = MeterKind::fiveHour;
  double percent = 0;                    // as received: not rounded, not capped at 100
  std::string resetsAt;                  // the document's text, made safe to show
  std::optional<double> resetsAtMs;      // that text as an instant, when it reads as RFC 3339
  std::optional<std::string> modelName;  // weeklyScoped only: the model's display name, safe

  friend bool operator==(const Meter&, const Meter&) = default;
};

using mailbox::kStaleAfterMs;

/// How far ahead of now an instant in a reading may lie and still be believed: a reset is
/// at most a week away, and a clock a little behind the helper's is no reason to doubt it.
inline constexpr double kLatestBelievableAheadMs = 365.0 * 24 * 60 * 60 * 1000;

/// True when `epochMs` lies between 1970 and a year after `nowMs`; every view reads any other
/// instant as unknown. False for NaN.
bool isKnownInstant(double epochMs, double nowMs);

struct UsageReading {
  common::Json document;       // the usage document exactly as received
  std::vector<Meter> windows;  // present windows, fiveHour .. sevenDayOauthApps
  std::vector<Meter> limits;   // the limit entries of known kinds, in document order
  std::string accountUuid;     // made safe to show, as are all strings here
  std::optional<std::string> emailAddress;
  double completedAtMs = 0;  // when the helper received the answer

  /// Absent when `document` is not a usage document: schemaVersion 1, a finite
  /// completedAtMs, oauthAccount.accountUuid a string, cachedUsageUtilization.utilization an
  /// object whose known windows and limit entries each have a non-negative finite number and
  /// a reset string (a weekly_scoped entry also its model's display_name). Unknown members
  /// and limit kinds are skipped.
  static std::optional<UsageReading> decode(const common::Json& document);

  /// The document on one line, compact with sorted keys, with the characters displayText
  /// replaces written as JSON escapes so that a terminal shows them as text.
  std::string documentText() const;

  /// Milliseconds since the reading was taken, at `nowMs` (negative when it lies ahead).
  double ageMs(double nowMs) const { return nowMs - completedAtMs; }

  /// Older than kStaleAfterMs at `nowMs`, or taken at no known instant: every view marks it.
  bool isStale(double nowMs) const {
    return !isKnownInstant(completedAtMs, nowMs) || ageMs(nowMs) > kStaleAfterMs;
  }
};

/// The percentage as every view shows it and judges its level by: rounded half up to a whole
/// number and held within 0 to 100 (NaN reads as 0). Meter::percent keeps what was received.
long long roundedPercent(double percent);

}  // namespace gauge
