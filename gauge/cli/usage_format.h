#pragma once
// How lumogauge shows a reading: the table and the status line. Pure functions of the
// reading, the time and the style, so fixed documents and a fixed clock give fixed text.

#include <string>
#include <vector>

#include "gauge/client/messages.h"
#include "gauge/client/usage_reading.h"
#include "gauge/presentation/reading_presentation.h"

namespace gauge {

struct FormatStyle {
  Language language = Language::english;
  bool colour = false;  // ANSI colours: only on a terminal, never with NO_COLOR
  bool unicode = true;  // block characters for the bar; ASCII where the locale is not UTF-8
};

/// "12 s ago", "3 min ago", "2 h ago", "1 d ago"; Chinese "12 秒前". A negative age reads
/// as 0 s; NaN, and more seconds than a whole number holds, as unknownTime.
std::string timeAgo(double ms, Language language);

/// The terminal's colour of a level: an ANSI escape sequence.
std::string_view terminalColour(Level level);

/// The table: one line per row of presentReading (name, bar, percentage coloured by its
/// level, reset in local time and the countdown), then the account and the reading's age
/// ("read time unknown" for an instant isKnownInstant refuses). Ends with a line feed.
std::string formatTable(const UsageReading& reading, double nowMs, const FormatStyle& style);

/// The table of `rows` (presentReading's, perhaps with forecasts): a row's forecast is a line
/// of its own under it, aligned with the bar.
std::string formatTable(const UsageReading& reading, const std::vector<Row>& rows, double nowMs,
                        const FormatStyle& style);

/// The status line for waybar and i3blocks: one JSON object, without its line feed.
///   text        the status line (formatStatusLine, or `fallback` without a reading)
///   tooltip     a line per row: name, percentage, reset countdown, and its forecast
///   class       the highest row's level: "low", "medium", "high"; "none" without a reading
///   percentage  the highest row's percentage, 0 without a reading
std::string formatWaybar(const UsageReading* reading, const std::vector<Row>& rows, double nowMs,
                         Language language, const std::string& fallback);

/// The status line without its line feed, every row of presentReading: "5h 13% · 7d 40%",
/// " (stale)" after 10 min.
std::string formatStatusLine(const UsageReading& reading, double nowMs);

}  // namespace gauge
