#pragma once
// A window's recent readings as a picture ready to draw: where each reading falls along a
// time axis and up to the window's limit, where the window reset, and where its forecast
// leads. usageChart is pure (samples in, coordinates out); loadUsageCharts reads the samples
// from the history. No Qt: the window only scales the coordinates to its pixels.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gauge/history/forecast.h"
#include "gauge/history/history_store.h"

namespace gauge {

/// A place on a chart, both coordinates from 0 to 1: x along the time axis from its start,
/// y up from 0% to 100%.
struct ChartPoint {
  double x = 0;
  double y = 0;

  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

/// A labelled instant on the time axis: "06:00" for hours, "3/5" for days, in local time.
struct ChartTick {
  double x = 0;
  std::string text;

  friend bool operator==(const ChartTick&, const ChartTick&) = default;
};

/// A window the app charts, and how far back.
struct ChartWindow {
  MeterKind window;
  double spanMs;
  int tickHours;  // a tick every so many hours from local midnight; 24 labels days
};

inline constexpr ChartWindow kChartWindows[] = {
    {.window = MeterKind::fiveHour, .spanMs = 24.0 * 3600'000, .tickHours = 6},
    {.window = MeterKind::sevenDay, .spanMs = 7.0 * 24 * 3600'000, .tickHours = 24},
};

/// A period keeps at most one reading per this share of the axis (its last), so the window
/// draws a few hundred points however often the readings came.
inline constexpr std::size_t kChartColumns = 400;

struct UsageChart {
  MeterKind window = MeterKind::fiveHour;
  std::string label;  // the row's: "5 小时", "7 days"
  double spanMs = 0;  // how far back it reaches
  // The time axis: spanMs before now, to now or, with a forecast, to its limit.
  double startMs = 0;
  double endMs = 0;
  // A line per period of the window (between two resets), oldest first; each line's points
  // oldest first. A single reading is a line of one point.
  std::vector<std::vector<ChartPoint>> periods;
  std::vector<double> resets;  // x of each reset between two readings
  std::optional<Forecast> forecast;
  // The forecast as a line from the latest reading to the limit.
  std::optional<std::array<ChartPoint, 2>> forecastLine;
  std::vector<ChartTick> ticks;
};

/// The chart of `samples` (oldest first, at or after spanMs before `nowMs`) with `forecast`,
/// the window's forecast from the same history. A reset lies between two readings when the
/// reset time moved later and either the old one came or the percentage fell (a reset that
/// came early); between readings without a reset time, where the percentage fell. It is
/// marked at the old reset time when that lies between them, else at the later reading.
UsageChart usageChart(const ChartWindow& window, std::span<const HistorySample> samples,
                      double nowMs, std::optional<Forecast> forecast);

/// A chart per entry of kChartWindows that `reading` shows a row for, from the history of the
/// reading's account, labelled as the rows are and with the forecast the rows show. Blocks on
/// the database; call it off the GUI thread.
std::vector<UsageChart> loadUsageCharts(const HistoryStore& history, const UsageReading& reading,
                                        double nowMs, Language language);

}  // namespace gauge
