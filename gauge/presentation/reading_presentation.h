#pragma once
// What every view shows of a reading: one row per window, with its label, percentage, level,
// countdown to the reset and stale state. The terminal, the status line and the window all
// render these rows, each mapping the level to its own colours; no Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gauge/client/messages.h"
#include "gauge/client/usage_reading.h"

namespace gauge {

/// How close a window is to its limit.
enum class Level { low, medium, high };

/// A window is medium from half its quota (halfway is worth a glance) and high from four
/// fifths (at a steady pace the last fifth of a 5-hour window lasts about an hour).
inline constexpr long long kMediumFromPercent = 50;
inline constexpr long long kHighFromPercent = 80;

/// The share of the quota a percentage is, 0 to 1 like the number shown (NaN reads as 0): a
/// bar's length, a chart's height.
double fractionOf(double percent);

/// The level of a percentage as shown (rounded), so "80%" is always high.
Level levelOf(long long shownPercent);

/// "low", "medium", "high": the level's name for the window's colour table.
std::string_view levelName(Level level);

struct Row {
  MeterKind kind = MeterKind::fiveHour;
  std::string label;       // "5 hours", "7 days, Opus", "5 小时"
  std::string shortLabel;  // the status line's: "5h", "7d Opus"
  long long percent = 0;   // roundedPercent: 0 to 100 whatever the reading says
  double fraction = 0;     // 0 to 1, for a bar
  Level level = Level::low;
  std::string resetsAt;  // the document's text; unknownTime when it names an instant before
                         // 1970 or more than a year ahead (isKnownInstant)
  std::optional<double> resetsAtMs;  // that text as an instant, when it reads as a known one
  std::string countdown;  // "in 2 h 13 min", "2 小时 13 分钟后"; empty without an instant
  bool due = false;       // the reset time has come
  bool stale = false;     // the reading is older than kStaleAfterMs
  std::string forecast;   // "at this pace: limit at 16:40, …" from the history; often empty

  friend bool operator==(const Row&, const Row&) = default;
};

/// The rows of `reading` at `nowMs`: its windows in display order, then each limit that
/// measures a window not yet shown (a model-scoped one names its model). A window the
/// document carries both as a window and as a limit is one row.
std::vector<Row> presentReading(const UsageReading& reading, double nowMs, Language language);

/// The meter's name in words: "5 hours", "7 days, Opus", "5 小时", "7 天 Opus".
std::string meterName(const Meter& meter, Language language);

/// The time to a reset `ms` ahead, whole minutes rounded up so it never reads as sooner than
/// it is: "in 2 h 13 min", "in 3 d 4 h", "in 1 min" for seconds, "due now"; "2 小时 13 分钟后".
/// unknownTime for NaN and for more minutes than a whole number holds.
std::string timeUntil(double ms, Language language);

/// What every view shows for an instant it does not believe: "unknown", "未知".
std::string unknownTime(Language language);

}  // namespace gauge
