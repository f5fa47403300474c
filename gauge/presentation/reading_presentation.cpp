#include "gauge/presentation/reading_presentation.h"

#include <algorithm>
#include <cmath>

#include "common/integer_conversion.h"

namespace gauge {
namespace {

constexpr double kMinuteMs = 60'000;

struct ShortLabel {
  MeterKind kind;
  std::string_view text;
};

// The status line's names of the windows; a model-scoped limit adds its model's name.
constexpr ShortLabel kShortLabels[] = {
    {MeterKind::fiveHour, "5h"},
    {MeterKind::sevenDay, "7d"},
    {MeterKind::sevenDayOpus, "7d Opus"},
    {MeterKind::sevenDaySonnet, "7d Sonnet"},
    {MeterKind::sevenDayOauthApps, "7d apps"},
    {MeterKind::weeklyScoped, "7d"},
};

std::string shortLabel(const Meter& meter) {
  const MeterKind window = mailbox::meterRow(meter.kind).window;
  for (const ShortLabel& label : kShortLabels) {
    if (label.kind != window) continue;
    std::string text(label.text);
    if (meter.modelName) text += " " + *meter.modelName;
    return text;
  }
  return std::string(meterKey(meter.kind));
}

Row rowOf(const Meter& meter, double nowMs, bool stale, Language language) {
  Row row{.kind = meter.kind,
          .label = meterName(meter, language),
          .shortLabel = shortLabel(meter),
          .percent = roundedPercent(meter.percent),
          .fraction = fractionOf(meter.percent),
          .resetsAt = meter.resetsAt,
          .stale = stale};
  row.level = levelOf(row.percent);
  if (meter.resetsAtMs && !isKnownInstant(*meter.resetsAtMs, nowMs)) {
    row.resetsAt = unknownTime(language);
  } else if (meter.resetsAtMs) {
    row.resetsAtMs = meter.resetsAtMs;
    row.due = *meter.resetsAtMs <= nowMs;
    row.countdown = timeUntil(*meter.resetsAtMs - nowMs, language);
  }
  return row;
}

}  // namespace

double fractionOf(double percent) {
  return percent > 0 ? std::min(percent / 100.0, 1.0) : 0.0;
}

Level levelOf(long long shownPercent) {
  if (shownPercent >= kHighFromPercent) return Level::high;
  if (shownPercent >= kMediumFromPercent) return Level::medium;
  return Level::low;
}

std::string_view levelName(Level level) {
  switch (level) {
    case Level::low:
      return "low";
    case Level::medium:
      return "medium";
    case Level::high:
      return "high";
  }
  return "high";
}

std::string meterName(const Meter& meter, Language language) {
  const auto& row = mailbox::meterRow(mailbox::meterRow(meter.kind).window);
  std::string name(row.label.in(language));
  if (meter.kind == MeterKind::weeklyScoped) name += meter.modelName.value_or("");
  return name;
}

std::vector<Row> presentReading(const UsageReading& reading, double nowMs, Language language) {
  const bool stale = reading.isStale(nowMs);
  std::vector<Row> rows;
  // One row per window: its English name is the same whatever the view's language.
  std::vector<std::string> shown;
  for (const auto* group : {&reading.windows, &reading.limits}) {
    for (const Meter& meter : *group) {
      std::string identity = meterName(meter, Language::english);
      if (std::find(shown.begin(), shown.end(), identity) != shown.end()) continue;
      shown.push_back(std::move(identity));
      rows.push_back(rowOf(meter, nowMs, stale, language));
    }
  }
  return rows;
}

std::string unknownTime(Language language) {
  return pick(language, "unknown", "未知");
}

std::string timeUntil(double ms, Language language) {
  if (std::isnan(ms)) return unknownTime(language);
  if (ms <= 0) return pick(language, "due now", "即将重置");
  const auto whole = common::truncatedInteger(std::ceil(ms / kMinuteMs));
  if (!whole) return unknownTime(language);
  const long long minutes = *whole;
  const long long days = minutes / (24 * 60), hours = minutes / 60 % 24, rest = minutes % 60;
  std::string amount;
  auto part = [&](long long value, std::string_view english, std::string_view chinese) {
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
    part(rest, "min", "分钟");
  }
  return language == Language::chinese ? amount + "后" : "in " + amount;
}

}  // namespace gauge
