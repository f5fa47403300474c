#include "gauge/cli/history_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/json.h"

namespace gauge {

namespace {

constexpr std::size_t kColumns = 48;
constexpr std::array<std::string_view, 8> kBlocks = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

std::string sparkline(const std::vector<HistorySample>& samples, double sinceMs, double nowMs) {
  std::array<double, kColumns> highest;
  highest.fill(-1);
  const double width = std::max(nowMs - sinceMs, 1.0) / kColumns;
  for (const HistorySample& s : samples) {
    const auto column = std::min<std::size_t>(
        kColumns - 1, static_cast<std::size_t>(std::max(0.0, (s.completedAtMs - sinceMs) / width)));
    highest[column] = std::max(highest[column], s.percent);
  }
  std::string line;
  for (double percent : highest) {
    if (percent < 0) {
      line += " ";
      continue;
    }
    const auto level =
        static_cast<std::size_t>(std::lround(std::clamp(percent, 0.0, 100.0) / 100 * 7));
    line += kBlocks[level];
  }
  return line;
}

std::string number(double value) {
  return common::Json(value).dump();
}

}  // namespace

std::optional<double> parseDuration(const std::string& text) {
  if (text.size() < 2 || text.front() < '1' || text.front() > '9') return std::nullopt;
  const std::string digits = text.substr(0, text.size() - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 6) {
    return std::nullopt;
  }
  const double amount = std::strtod(digits.c_str(), nullptr);
  switch (text.back()) {
    case 'm':
      return amount * 60'000;
    case 'h':
      return amount * 3'600'000;
    case 'd':
      return amount * 86'400'000;
  }
  return std::nullopt;
}

std::string windowKey(const std::string& window) {
  if (window == "5h") return std::string(meterKey(MeterKind::fiveHour));
  if (window == "7d") return std::string(meterKey(MeterKind::sevenDay));
  return window;
}

std::string historyReport(const HistoryStore& store, const std::string& accountUuid,
                          const std::optional<std::string>& window, double sinceMs, double nowMs,
                          HistoryOutput output) {
  std::vector<std::string> keys = store.meterKeys(accountUuid, sinceMs);
  if (window) {
    const std::string wanted = windowKey(*window);
    std::erase_if(keys, [&](const std::string& key) { return key != wanted; });
  }
  std::size_t keyWidth = 0;
  for (const std::string& key : keys) keyWidth = std::max(keyWidth, key.size());

  std::string out =
      output == HistoryOutput::csv ? "completed_at_ms,meter,percent,resets_at_ms\n" : "";
  common::Json rows = common::Json::array();
  for (const std::string& key : keys) {
    const auto samples = store.samples(accountUuid, key, sinceMs);
    if (samples.empty()) continue;
    switch (output) {
      case HistoryOutput::sparkline:
        out += key + std::string(keyWidth - key.size(), ' ') + "  " +
               sparkline(samples, sinceMs, nowMs) + "  " +
               std::to_string(roundedPercent(samples.back().percent)) + "%\n";
        break;
      case HistoryOutput::csv:
        for (const HistorySample& s : samples) {
          // A model-scoped key holds the model's name, which may hold a comma or a quote.
          std::string quoted = "\"";
          for (char c : key) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
          out += number(s.completedAtMs) + "," + quoted + "\"," + number(s.percent) + "," +
                 (s.resetsAtMs ? number(*s.resetsAtMs) : "") + "\n";
        }
        break;
      case HistoryOutput::json:
        for (const HistorySample& s : samples) {
          rows.push_back(
              {{"completedAtMs", s.completedAtMs},
               {"meter", key},
               {"percent", s.percent},
               {"resetsAtMs", s.resetsAtMs ? common::Json(*s.resetsAtMs) : common::Json()}});
        }
        break;
    }
  }
  if (output == HistoryOutput::json) out = rows.dump() + "\n";
  return out;
}

}  // namespace gauge
