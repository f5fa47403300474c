#pragma once
// Everything the window and the tray say about a reading or a failure, in words. The
// application's own texts are Chinese, the key of their translation (context "lumoGauge");
// a reading's rows come from the presentation every view shares, the words for the helper's
// codes from the mailbox's failure-code table.
// Pure functions of their arguments and the loaded translation; the clock is passed in.

#include <QString>

#include <vector>

#include "gauge/client/mailbox_client.h"
#include "gauge/client/messages.h"
#include "gauge/client/usage_reading.h"
#include "gauge/presentation/reading_presentation.h"

namespace gauge {

inline constexpr const char* kTranslationContext = "lumoGauge";

/// "2 小时 13 分钟后重置（08:15）": the row's countdown and the reset's clock time; the
/// countdown alone once the time has passed; the document's own text when it did not read as
/// a time.
QString resetText(const Row& row, double nowMs);

/// "读取于 14:05（3 分钟前）"; "读取时间未知" for an instant isKnownInstant refuses.
QString takenText(double completedAtMs, double nowMs);

/// "lumoGauge", then one line per row, for the tray icon's tooltip.
QString tooltipText(const UsageReading& reading, double nowMs, Language language);
/// The same for rows already presented: a row's forecast follows it on a line of its own.
QString tooltipText(const UsageReading& reading, const std::vector<Row>& rows, double nowMs);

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
