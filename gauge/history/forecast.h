#pragma once
// When a window reaches its limit at the pace of its recent readings. Pure: samples in,
// an instant or nothing out, so fixed series give fixed forecasts.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gauge/client/messages.h"
#include "gauge/client/usage_reading.h"
#include "gauge/history/history_store.h"
#include "gauge/presentation/reading_presentation.h"

namespace gauge {

/// The pace is fitted over the readings of this span before the latest one...
inline constexpr double kForecastSpanMs = 3600'000;
/// ...when there are at least this many...
inline constexpr std::size_t kForecastMinReadings = 3;
/// ...spread over at least this long.
inline constexpr double kForecastMinSpreadMs = 600'000;

struct Forecast {
  double limitAtMs = 0;      // when the window reaches 100% at this pace
  double beforeResetMs = 0;  // how long before its reset that is

  friend bool operator==(const Forecast&, const Forecast&) = default;
};

/// The forecast of a window from `period`, its samples of the current period (one reset
/// time, oldest first, the latest being the reading shown), at `nowMs`. None when the
/// reading is stale or the reset has come, when the samples are too few or too close
/// together, when the series falls anywhere (a reset that came early) or does not rise, when
/// the window is already at its limit, or when the limit falls at or after the reset.
std::optional<Forecast> forecastWindow(std::span<const HistorySample> period, double resetsAtMs,
                                       double nowMs);

/// "at this pace: limit at 16:40, 35 min before it resets" in local time;
/// "照此速度：16:40 用尽，比重置早 35 分钟". A limit on another day names the day ("12-20 16:40").
std::string forecastText(const Forecast& forecast, double nowMs, Language language);

/// The meter of `reading` that `row` shows: its window as the document carries it, as a
/// window or as a limit. Null when there is none.
const Meter* rowMeter(const UsageReading& reading, const Row& row);

/// The samples a forecast of `meter` is fitted to: those of its current period in `history`,
/// only when the latest of them is `reading` itself (a reading not yet recorded forecasts
/// nothing). Empty otherwise.
std::vector<HistorySample> forecastPeriod(const HistoryStore& history, const UsageReading& reading,
                                          const Meter& meter);

/// The forecast of `meter` at `nowMs`, from its forecastPeriod.
std::optional<Forecast> meterForecast(const HistoryStore& history, const UsageReading& reading,
                                      const Meter& meter, double nowMs);

/// Every meter's forecastPeriod by historyMeterKey, those with samples only: read once, they
/// give the forecast at any later instant without the database.
using ForecastPeriods = std::map<std::string, std::vector<HistorySample>>;
ForecastPeriods forecastPeriods(const HistoryStore& history, const UsageReading& reading);

/// Each row's forecast text from the periods of its window, for `reading` at `nowMs`; rows
/// without a forecast keep an empty text.
void addForecasts(std::vector<Row>& rows, const ForecastPeriods& periods,
                  const UsageReading& reading, double nowMs, Language language);
/// The same, reading the periods from `history`.
void addForecasts(std::vector<Row>& rows, const HistoryStore& history, const UsageReading& reading,
                  double nowMs, Language language);

}  // namespace gauge
