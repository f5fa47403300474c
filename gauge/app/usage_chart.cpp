#include "gauge/app/usage_chart.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace gauge {
namespace {

bool resetBetween(const HistorySample& before, const HistorySample& after) {
  if (!before.resetsAtMs || !after.resetsAtMs) return after.percent < before.percent;
  // A reset time that moves without the window resetting (the server rounding it anew)
  // is no reset.
  return *after.resetsAtMs > *before.resetsAtMs &&
         (after.completedAtMs >= *before.resetsAtMs || after.percent < before.percent);
}

double resetAt(const HistorySample& before, const HistorySample& after) {
  if (before.resetsAtMs && *before.resetsAtMs >= before.completedAtMs &&
      *before.resetsAtMs <= after.completedAtMs) {
    return *before.resetsAtMs;
  }
  return after.completedAtMs;
}

std::string twoDigits(int value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// Ticks every tickHours from local midnight, so that they fall on the same clock times
// every day whatever the time zone.
std::vector<ChartTick> ticksOf(const ChartWindow& window, double startMs, double endMs,
                               auto&& xOf) {
  std::vector<ChartTick> ticks;
  auto seconds = static_cast<std::time_t>(std::ceil(startMs / 1000));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  local.tm_hour = (local.tm_hour / window.tickHours + 1) * window.tickHours;
  local.tm_min = 0;
  local.tm_sec = 0;
  for (;;) {
    local.tm_isdst = -1;
    seconds = std::mktime(&local);  // normalises the fields, across days and DST changes
    const double ms = static_cast<double>(seconds) * 1000;
    if (seconds == -1 || ms > endMs) break;
    ticks.push_back({.x = xOf(ms),
                     .text = window.tickHours >= 24 ? std::to_string(local.tm_mon + 1) + "/" +
                                                          std::to_string(local.tm_mday)
                                                    : twoDigits(local.tm_hour) + ":00"});
    local.tm_hour += window.tickHours;
  }
  return ticks;
}

}  // namespace

UsageChart usageChart(const ChartWindow& window, std::span<const HistorySample> samples,
                      double nowMs, std::optional<Forecast> forecast) {
  UsageChart chart{.window = window.window,
                   .spanMs = window.spanMs,
                   .startMs = nowMs - window.spanMs,
                   .endMs = nowMs};
  if (forecast) chart.endMs = std::max(nowMs, forecast->limitAtMs);
  const double length = chart.endMs - chart.startMs;
  auto xOf = [&](double ms) { return std::clamp((ms - chart.startMs) / length, 0.0, 1.0); };

  auto columnOf = [](double x) {
    return std::min(static_cast<std::size_t>(x * kChartColumns), kChartColumns - 1);
  };

  for (std::size_t i = 0; i < samples.size(); ++i) {
    const HistorySample& sample = samples[i];
    const bool reset = i > 0 && resetBetween(samples[i - 1], sample);
    if (reset) chart.resets.push_back(xOf(resetAt(samples[i - 1], sample)));
    const ChartPoint point{.x = xOf(sample.completedAtMs), .y = fractionOf(sample.percent)};
    if (i == 0 || reset) {
      chart.periods.push_back({point});
      continue;
    }
    // Within a period the percentage only rises, so a column's last reading is its highest.
    std::vector<ChartPoint>& line = chart.periods.back();
    if (line.size() > 1 && columnOf(line.back().x) == columnOf(point.x)) {
      line.back() = point;
    } else {
      line.push_back(point);
    }
  }
  if (forecast && !chart.periods.empty()) {
    chart.forecast = forecast;
    chart.forecastLine = {chart.periods.back().back(), {.x = xOf(forecast->limitAtMs), .y = 1}};
  }
  chart.ticks = ticksOf(window, chart.startMs, chart.endMs, xOf);
  return chart;
}

std::vector<UsageChart> loadUsageCharts(const HistoryStore& history, const UsageReading& reading,
                                        double nowMs, Language language) {
  std::vector<UsageChart> charts;
  const std::vector<Row> rows = presentReading(reading, nowMs, language);
  for (const ChartWindow& window : kChartWindows) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
      return mailbox::meterRow(r.kind).window == window.window;
    });
    if (row == rows.end()) continue;
    const Meter* meter = rowMeter(reading, *row);
    if (!meter) continue;
    const auto samples =
        history.samples(reading.accountUuid, historyMeterKey(*meter), nowMs - window.spanMs);
    // The rows' forecast, so that the dashed line and the row's text agree.
    const std::optional<Forecast> forecast = meterForecast(history, reading, *meter, nowMs);
    UsageChart chart = usageChart(window, samples, nowMs, forecast);
    chart.label = row->label;
    charts.push_back(std::move(chart));
  }
  return charts;
}

}  // namespace gauge
