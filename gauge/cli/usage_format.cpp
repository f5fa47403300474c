/*
 * Turns a decoded usage reading into terminal text, either a table with bars and a footer or a
 * single short line. The table puts windows before limits, measures all names first so that the
 * columns line up, and then joins name, bar, percentage and reset time row by row. The short line
 * uses the limits only when there are no windows. The current time comes from the caller and no
 * clock is read, so the text depends on the arguments and, for local times, on the time zone of
 * the process.
 */
#include "gauge/cli/usage_format.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace gauge {

namespace {

// One cell stands for 5 %.
constexpr int kBarCells = 20;
constexpr double kMinuteMs = 60'000;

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

std::string bar(double percent, const FormatStyle& style) {
  // Clamped first, so 150 fills 20 cells and a negative value none. lround takes halves upwards
  // here: 37.5 % is 7.5 cells and fills 8.
  const int filled =
      static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) / 100 * kBarCells));
  std::string out;
  for (int i = 0; i < kBarCells; ++i) {
    // Strings and not chars, because the block characters take several bytes each in UTF-8.
    out += i < filled ? (style.unicode ? "█" : "#") : (style.unicode ? "░" : "-");
  }
  return out;
}

// Green below 70 %, yellow below 90 %, red from there.
std::string_view colourFor(double percent) {
  // Compares the percentage before rounding, so 89.6 is still yellow.
  return percent >= 90 ? "\x1b[31m" : percent >= 70 ? "\x1b[33m" : "\x1b[32m";
}

std::string localTime(double epochMs) {
  // floor rounds towards the earlier second for times before 1970 too, where a plain cast would
  // round towards the later one.
  const auto seconds = static_cast<std::time_t>(std::floor(epochMs / 1000));
  std::tm local{};
  // A time the C library cannot express as a calendar date gives empty text.
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string resetText(const Meter& meter, double nowMs, Language language) {
  // A reset that could not be read as a date is shown as the document wrote it, without a
  // countdown.
  if (!meter.resetsAtMs) return pick(language, "resets ", "重置于 ") + meter.resetsAt;
  const std::string when = localTime(*meter.resetsAtMs);
  const std::string until = timeUntil(*meter.resetsAtMs - nowMs, language);
  return language == Language::chinese ? when + " 重置（" + until + "）"
                                       : "resets " + when + " (" + until + ")";
}

struct Label {
  MeterKind kind;
  std::string_view statusLine;  // the status line's short label
};

// The status line's windows in their order, then what a document of limits alone maps to.
constexpr Label kWindowLabels[] = {
    {MeterKind::fiveHour, "5h"},
    {MeterKind::sevenDay, "7d"},
    {MeterKind::sevenDayOpus, "7d Opus"},
    {MeterKind::sevenDaySonnet, "7d Sonnet"},
    {MeterKind::sevenDayOauthApps, "7d apps"},
};
// Limits share the short labels of the windows, so the status line looks the same whichever of the
// two a document holds.
constexpr Label kLimitLabels[] = {
    {MeterKind::session, "5h"}, {MeterKind::weeklyAll, "7d"}, {MeterKind::weeklyScoped, "7d"}};

// Looks through the windows and then the limits. A scoped limit gets its model added, so "7d" and
// Sonnet become "7d Sonnet". A kind found in neither table falls back to its key.
std::string shortLabel(const Meter& meter) {
  for (const Label& label : kWindowLabels) {
    if (label.kind == meter.kind) return std::string(label.statusLine);
  }
  for (const Label& label : kLimitLabels) {
    if (label.kind != meter.kind) continue;
    std::string text(label.statusLine);
    if (meter.modelName) text += " " + *meter.modelName;
    return text;
  }
  return std::string(meterKey(meter.kind));
}

}  // namespace

std::string meterName(const Meter& meter, Language language) {
  const std::string model = meter.modelName.value_or("");
  // There is no default branch, so a compiler with switch warnings on can point out a kind that
  // was added but not named here. The return after the switch serves values outside the cases.
  switch (meter.kind) {
    case MeterKind::fiveHour:
      return pick(language, "5 hours", "5 小时");
    case MeterKind::sevenDay:
      return pick(language, "7 days", "7 天");
    case MeterKind::sevenDayOpus:
      return pick(language, "7 days, Opus", "7 天 Opus");
    case MeterKind::sevenDaySonnet:
      return pick(language, "7 days, Sonnet", "7 天 Sonnet");
    case MeterKind::sevenDayOauthApps:
      return pick(language, "7 days, apps", "7 天 应用");
    case MeterKind::session:
      return pick(language, "Session", "会话");
    case MeterKind::weeklyAll:
      return pick(language, "Week, all models", "每周 所有模型");
    case MeterKind::weeklyScoped:
      return pick(language, "Week, ", "每周 ") + model;
  }
  return std::string(meterKey(meter.kind));
}

// Names at most two units, days with hours or hours with minutes, and drops the remainder. A
// moment that has come or gone is "due now".
std::string timeUntil(double ms, Language language) {
  if (ms <= 0) return pick(language, "due now", "即将重置");
  const auto minutes = static_cast<long long>(ms / kMinuteMs);
  if (minutes < 1) return pick(language, "in under a minute", "不到 1 分钟后");
  // 5397 minutes split into 3 days, 17 hours and 57 minutes; 133 into 0, 2 and 13.
  const long long days = minutes / (24 * 60), hours = minutes / 60 % 24, rest = minutes % 60;
  std::string amount;
  auto part = [&](long long value, std::string_view english, std::string_view chinese) {
    // The space goes in only before a second part, so a single part has none in front.
    if (!amount.empty()) amount += ' ';
    amount += std::to_string(value) + " " + pick(language, english, chinese);
  };
  if (days > 0) {
    part(days, "d", "天");
    if (hours > 0) part(hours, "h", "小时");
  } else if (hours > 0) {
    part(hours, "h", "小时");
    if (rest > 0) part(rest, "min", "分钟");
  } else {
    // At least 1 here, as spans under a minute have already returned.
    part(rest, "min", "分钟");
  }
  return language == Language::chinese ? amount + "后" : "in " + amount;
}

std::string timeAgo(double ms, Language language) {
  // A reading dated after the current time, as when clocks differ, counts as 0 s old.
  const auto seconds = static_cast<long long>(std::max(ms, 0.0) / 1000);
  std::string amount;
  if (seconds < 60) {
    amount = std::to_string(seconds) + pick(language, " s", " 秒");
  } else if (seconds < 3600) {
    // Only the largest unit is named and the rest is cut off, so 119 s is "1 min".
    amount = std::to_string(seconds / 60) + pick(language, " min", " 分钟");
  } else if (seconds < 86400) {
    amount = std::to_string(seconds / 3600) + pick(language, " h", " 小时");
  } else {
    amount = std::to_string(seconds / 86400) + pick(language, " d", " 天");
  }
  return amount + pick(language, " ago", "前");
}

std::string formatTable(const UsageReading& reading, double nowMs, const FormatStyle& style) {
  // Pointers into the caller's reading, which stays unchanged during the call, so no meter is
  // copied.
  std::vector<const Meter*> meters;
  for (const Meter& m : reading.windows) meters.push_back(&m);
  for (const Meter& m : reading.limits) meters.push_back(&m);
  std::size_t nameWidth = 0;
  // A separate pass, because the first row can be padded only once the widest name is known.
  for (const Meter* m : meters)
    nameWidth = std::max(nameWidth, displayWidth(meterName(*m, style.language)));

  std::string out;
  for (const Meter* m : meters) {
    std::string percent = std::to_string(roundedPercent(m->percent)) + "%";
    // Right-aligns to four characters, the width of "100%". The size check keeps the subtraction
    // from wrapping for longer text.
    percent = std::string(percent.size() < 4 ? 4 - percent.size() : 0, ' ') + percent;
    std::string gauge = bar(m->percent, style) + "  " + percent;
    // Colours the bar and percentage only and resets straight after, so name and reset time keep
    // the terminal's own colour. The codes are added after the padding and so do not disturb the
    // columns.
    if (style.colour) gauge = std::string(colourFor(m->percent)) + gauge + "\x1b[0m";
    out += padded(meterName(*m, style.language), nameWidth) + "  " + gauge + "  " +
           resetText(*m, nowMs, style.language) + "\n";
  }
  std::string footer;
  // Without an address the footer starts with the age.
  if (reading.emailAddress) footer = *reading.emailAddress + " · ";
  const double age = reading.ageMs(nowMs);
  footer += style.language == Language::chinese ? timeAgo(age, style.language) + "读取"
                                                : "read " + timeAgo(age, style.language);
  if (reading.isStale(nowMs)) footer += pick(style.language, " (stale)", "（已过时）");
  out += "\n" + footer + "\n";
  return out;
}

std::string formatStatusLine(const UsageReading& reading, double nowMs) {
  // Windows when the document has any; a document of limits alone maps them to the same labels.
  const std::vector<Meter>& meters = reading.windows.empty() ? reading.limits : reading.windows;
  // Stays empty for a fresh reading without windows or limits, so a caller that wants words in
  // that case has to supply them.
  std::string line;
  for (const Meter& m : meters) {
    if (!line.empty()) line += " · ";
    line += shortLabel(m) + " " + std::to_string(roundedPercent(m.percent)) + "%";
  }
  if (reading.isStale(nowMs)) line += " (stale)";
  return line;
}

}  // namespace gauge
