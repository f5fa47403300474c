#pragma once
// How lumogauge shows a reading: the table and the status line. Pure functions of the
// reading, the time and the style, so fixed documents and a fixed clock give fixed text.

#include <string>

#include "gauge/client/messages.h"
#include "gauge/client/usage_reading.h"

namespace gauge {

struct FormatStyle {
  Language language = Language::english;
  bool colour = false;  // ANSI colours: only on a terminal, never with NO_COLOR
  bool unicode = true;  // block characters for the bar; ASCII where the locale is not UTF-8
};

/// The meter's name in words: "5 hours", "Week, Opus", "5 小时", "每周 Opus".
std::string meterName(const Meter& meter, Language language);

/// "in 2 h 13 min", "in 3 d 4 h", "in under a minute", "due now"; Chinese "2 小时 13 分钟后".
std::string timeUntil(double ms, Language language);

/// "12 s ago", "3 min ago", "2 h ago", "1 d ago"; Chinese "12 秒前".
std::string timeAgo(double ms, Language language);

/// The table: one row per window and limit (name, bar, percentage, reset in local time and
/// relative to `nowMs`), then the account and the reading's age. Ends with a line feed.
std::string formatTable(const UsageReading& reading, double nowMs, const FormatStyle& style);

/// The status line without its line feed: "5h 13% · 7d 40%", " (stale)" after 10 min.
std::string formatStatusLine(const UsageReading& reading, double nowMs);

}  // namespace gauge
