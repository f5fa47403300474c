#include "gauge/cli/usage_format.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "common/integer_conversion.h"
#include "common/json.h"

namespace gauge {

namespace {

constexpr int kBarCells = 20;

// Terminal columns of UTF-8 text: East Asian wide characters take two.
std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The first byte tells how many bytes the character has: 天 starts with E5, which lies between
    // E0 and F0, so it has three.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Keeps only the payload bits of the first byte: five for a length of two, four for three,
    // three for four. For 天 that leaves 5, and the two bytes after it complete U+5929.
    char32_t point = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
    // The second condition keeps a character cut off at the end of the text from being read past
    // its end.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // 天, U+5929, falls in the range from 2E80 to A4CF and counts two columns; a character outside
    // these ranges counts one.
    width += (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                     (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                     (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
                     (point >= 0xFFE0 && point <= 0xFFE6)
                 ? 2
                 : 1;
    i += length;
  }
  return width;
}

// Fills up by columns, not bytes, which std::setw could not do for Chinese names. Text that is
// already wide enough comes back unchanged; without that check the unsigned subtraction would wrap
// around to a huge count.
std::string padded(const std::string& text, std::size_t width) {
  const std::size_t have = displayWidth(text);
  return have >= width ? text : text + std::string(width - have, ' ');
}

std::string bar(double fraction, const FormatStyle& style) {
  const auto filled = common::truncatedInteger(std::round(fraction * kBarCells)).value_or(0);
  std::string out;
  for (int i = 0; i < kBarCells; ++i) {
    out += i < filled ? (style.unicode ? "█" : "#") : (style.unicode ? "░" : "-");
  }
  return out;
}

std::string localTime(double epochMs) {
  const auto whole = common::truncatedInteger(std::floor(epochMs / 1000));
  if (!whole) return unknownTime(Language::english);
  const auto seconds = static_cast<std::time_t>(*whole);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string resetText(const Row& row, Language language) {
  if (!row.resetsAtMs) return pick(language, "resets ", "重置于 ") + row.resetsAt;
  const std::string when = localTime(*row.resetsAtMs);
  return language == Language::chinese ? when + " 重置（" + row.countdown + "）"
                                       : "resets " + when + " (" + row.countdown + ")";
}

}  // namespace

std::string_view terminalColour(Level level) {
  switch (level) {
    case Level::low:
      return "\x1b[32m";
    case Level::medium:
      return "\x1b[33m";
    case Level::high:
      return "\x1b[31m";
  }
  return "\x1b[31m";
}

std::string timeAgo(double ms, Language language) {
  if (std::isnan(ms)) return unknownTime(language);
  // An instant ahead reads as now.
  const auto whole = common::truncatedInteger(std::max(ms, 0.0) / 1000);
  if (!whole) return unknownTime(language);
  const long long seconds = *whole;
  std::string amount;
  if (seconds < 60) {
    amount = std::to_string(seconds) + pick(language, " s", " 秒");
  } else if (seconds < 3600) {
    amount = std::to_string(seconds / 60) + pick(language, " min", " 分钟");
  } else if (seconds < 86400) {
    amount = std::to_string(seconds / 3600) + pick(language, " h", " 小时");
  } else {
    amount = std::to_string(seconds / 86400) + pick(language, " d", " 天");
  }
  return amount + pick(language, " ago", "前");
}

std::string formatTable(const UsageReading& reading, double nowMs, const FormatStyle& style) {
  return formatTable(reading, presentReading(reading, nowMs, style.language), nowMs, style);
}

std::string formatTable(const UsageReading& reading, const std::vector<Row>& rows, double nowMs,
                        const FormatStyle& style) {
  std::size_t nameWidth = 0;
  for (const Row& row : rows) nameWidth = std::max(nameWidth, displayWidth(row.label));

  std::string out;
  for (const Row& row : rows) {
    std::string percent = std::to_string(row.percent) + "%";
    percent = std::string(percent.size() < 4 ? 4 - percent.size() : 0, ' ') + percent;
    std::string gauge = bar(row.fraction, style) + "  " + percent;
    if (style.colour) gauge = std::string(terminalColour(row.level)) + gauge + "\x1b[0m";
    out +=
        padded(row.label, nameWidth) + "  " + gauge + "  " + resetText(row, style.language) + "\n";
    if (!row.forecast.empty()) out += std::string(nameWidth + 2, ' ') + row.forecast + "\n";
  }
  std::string footer;
  if (reading.emailAddress) footer = *reading.emailAddress + " · ";
  const double age = reading.ageMs(nowMs);
  if (!isKnownInstant(reading.completedAtMs, nowMs)) {
    footer += pick(style.language, "read time ", "读取时间") + unknownTime(style.language);
  } else {
    footer += style.language == Language::chinese ? timeAgo(age, style.language) + "读取"
                                                  : "read " + timeAgo(age, style.language);
  }
  if (reading.isStale(nowMs)) footer += pick(style.language, " (stale)", "（已过时）");
  out += "\n" + footer + "\n";
  return out;
}

std::string formatStatusLine(const UsageReading& reading, double nowMs) {
  std::string line;
  for (const Row& row : presentReading(reading, nowMs, Language::english)) {
    if (!line.empty()) line += " · ";
    line += row.shortLabel + " " + std::to_string(row.percent) + "%";
  }
  if (reading.isStale(nowMs)) line += " (stale)";
  return line;
}

std::string formatWaybar(const UsageReading* reading, const std::vector<Row>& rows, double nowMs,
                         Language language, const std::string& fallback) {
  common::Json object = {{"text", reading ? formatStatusLine(*reading, nowMs) : fallback},
                         {"class", "none"},
                         {"percentage", 0}};
  if (reading && object["text"].get<std::string>().empty()) object["text"] = fallback;
  std::string tooltip;
  const Row* highest = nullptr;
  for (const Row& row : rows) {
    if (!highest || row.percent > highest->percent) highest = &row;
    if (!tooltip.empty()) tooltip += "\n";
    const std::string percent = std::to_string(row.percent) + "%";
    if (language == Language::chinese) {
      tooltip += row.label + "：" + percent;
      if (!row.countdown.empty()) tooltip += "，" + row.countdown + "重置";
    } else {
      tooltip += row.label + ": " + percent;
      if (!row.countdown.empty()) tooltip += ", resets " + row.countdown;
    }
    if (!row.forecast.empty()) tooltip += "\n  " + row.forecast;
  }
  if (reading && reading->isStale(nowMs)) tooltip += pick(language, "\n(stale)", "\n（已过时）");
  object["tooltip"] = tooltip.empty() ? object["text"].get<std::string>() : tooltip;
  if (highest) {
    object["class"] = std::string(levelName(highest->level));
    object["percentage"] = highest->percent;
  }
  return object.dump();
}

}  // namespace gauge
