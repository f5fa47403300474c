#pragma once
// Everything the window and the tray say about a reading or a failure, in words. The
// application's own texts are Chinese, the key of their translation (context "lumoGauge");
// the words for the helper's codes come from the client's one table (gauge/client/messages.h).
// Pure functions of their arguments and the loaded translation; the clock is passed in.

#include <QString>

#include <vector>

#include "gauge/client/mailbox_client.h"
#include "gauge/client/messages.h"
#include "gauge/client/usage_reading.h"

namespace gauge {

inline constexpr const char* kTranslationContext = "lumoGauge";

/// The meter's name in words: "5 小时", "7 天", "7 天 Opus", ….
QString meterLabel(const Meter& meter);

/// The meters to show: every window, then each limit whose name no window already has (a
/// document usually carries the same quota as a window and again as a limit).
std::vector<Meter> displayedMeters(const UsageReading& reading);

/// "low" below 50 %, "high" from 80 %, "medium" between.
QString level(double percent);

/// "2 小时 13 分钟后重置（08:15）"; "即将重置" once the time has passed; the document's own
/// text when it did not read as a time.
QString resetText(const Meter& meter, double nowMs);

/// "读取于 14:05（3 分钟前）".
QString takenText(double completedAtMs, double nowMs);

/// "lumoGauge", then one line per meter, for the tray icon's tooltip.
QString tooltipText(const UsageReading& reading, double nowMs);

/// The account the reading belongs to: its e-mail address, else its identifier.
QString accountText(const UsageReading& reading);

/// What a failure offers the user to do next.
enum class FailureAction { none, refresh, openInstaller };

struct FailureText {
  QString title;     // what went wrong, a few words
  QString nextStep;  // what happened and what to do
  FailureAction action = FailureAction::refresh;
};

/// The words and the next step for `failure`, in `language` where the client's table speaks.
FailureText describeFailure(const ClientFailure& failure, Language language);

}  // namespace gauge
