#pragma once
// The usage document of a successful response, decoded for display: one meter per window
// and per limit present, the account and the time of the reading.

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
  std::string resetsAt;                  // the document's text
  std::optional<double> resetsAtMs;      // that text as an instant, when it reads as RFC 3339
  std::optional<std::string> modelName;  // weeklyScoped only: the model's display name

  friend bool operator==(const Meter&, const Meter&) = default;
};

using mailbox::kStaleAfterMs;

struct UsageReading {
  common::Json document;       // the usage document exactly as received
  std::vector<Meter> windows;  // present windows, fiveHour .. sevenDayOauthApps
  std::vector<Meter> limits;   // the limit entries of known kinds, in document order
  std::string accountUuid;
  std::optional<std::string> emailAddress;
  double completedAtMs = 0;  // when the helper received the answer

  /// Absent when `document` is not a usage document: schemaVersion 1, a finite
  /// completedAtMs, oauthAccount.accountUuid a string, cachedUsageUtilization.utilization an
  /// object whose known windows and limit entries each have a non-negative finite number and
  /// a reset string (a weekly_scoped entry also its model's display_name). Unknown members
  /// and limit kinds are skipped.
  static std::optional<UsageReading> decode(const common::Json& document);

  /// The document on one line, compact with sorted keys.
  std::string documentText() const;

  /// Milliseconds since the reading was taken, at `nowMs` (negative when it lies ahead).
  double ageMs(double nowMs) const { return nowMs - completedAtMs; }

  /// Older than kStaleAfterMs at `nowMs`: every view marks it.
  bool isStale(double nowMs) const { return ageMs(nowMs) > kStaleAfterMs; }
};

/// The percentage as every view shows it: rounded half up to a whole number.
long long roundedPercent(double percent);

}  // namespace gauge
