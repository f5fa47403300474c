#include "gauge/history/forecast.h"

#include <cmath>
#include <ctime>

namespace gauge {

namespace {

constexpr double kLimitPercent = 100;
constexpr double kMinuteMs = 60'000;

// Percentage points per millisecond: the least-squares slope through the samples.
double pace(std::span<const HistorySample> samples) {
  const double origin = samples.front().completedAtMs;  // keeps the sums well conditioned
  double sumT = 0, sumP = 0, sumTT = 0, sumTP = 0;
  for (const HistorySample& s : samples) {
    const double t = s.completedAtMs - origin;
    sumT += t;
    sumP += s.percent;
    sumTT += t * t;
    sumTP += t * s.percent;
  }
  const double n = static_cast<double>(samples.size());
  const double spread = n * sumTT - sumT * sumT;
  return spread > 0 ? (n * sumTP - sumT * sumP) / spread : 0;
}

bool falls(std::span<const HistorySample> samples) {
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i].percent < samples[i - 1].percent) return true;
  }
  return false;
}

std::tm localTm(double epochMs) {
  const auto seconds = static_cast<std::time_t>(std::floor(epochMs / 1000));
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

std::string clockText(double epochMs, double nowMs) {
  const std::tm at = localTm(epochMs);
  const std::tm now = localTm(nowMs);
  const bool sameDay = at.tm_year == now.tm_year && at.tm_yday == now.tm_yday;
  char text[32];
  std::strftime(text, sizeof text, sameDay ? "%H:%M" : "%m-%d %H:%M", &at);
  return text;
}

// Whole minutes, rounded down so the margin never reads as wider than it is.
std::string marginText(double ms, Language language) {
  const auto minutes = static_cast<long long>(ms / kMinuteMs);
  const long long days = minutes / 1440, hours = minutes % 1440 / 60, rest = minutes % 60;
  std::string out;
  auto part = [&](long long amount, const char* english, const char* chinese) {
    if (!out.empty() && language == Language::english) out += " ";
    out += std::to_string(amount) + pick(language, english, chinese);
  };
  if (days > 0) part(days, " d", " 天");
  if (hours > 0) part(hours, " h", " 小时");
  if (days == 0 && (rest > 0 || hours == 0)) part(rest, " min", " 分钟");
  return out;
}

}  // namespace

std::optional<Forecast> forecastWindow(std::span<const HistorySample> period, double resetsAtMs,
                                       double nowMs) {
  if (period.empty()) return std::nullopt;
  const HistorySample& latest = period.back();
  if (nowMs - latest.completedAtMs > kStaleAfterMs || nowMs >= resetsAtMs) return std::nullopt;
  std::size_t first = 0;
  while (latest.completedAtMs - period[first].completedAtMs > kForecastSpanMs) ++first;
  const auto recent = period.subspan(first);
  if (recent.size() < kForecastMinReadings ||
      latest.completedAtMs - recent.front().completedAtMs < kForecastMinSpreadMs) {
    return std::nullopt;
  }
  if (falls(period) || latest.percent >= kLimitPercent) return std::nullopt;
  const double rate = pace(recent);
  if (!(rate > 0)) return std::nullopt;
  // From where the window stands now, at the fitted pace.
  const double limitAtMs = latest.completedAtMs + (kLimitPercent - latest.percent) / rate;
  if (limitAtMs >= resetsAtMs) return std::nullopt;
  return Forecast{.limitAtMs = limitAtMs, .beforeResetMs = resetsAtMs - limitAtMs};
}

std::string forecastText(const Forecast& forecast, double nowMs, Language language) {
  const std::string at = clockText(forecast.limitAtMs, nowMs);
  const std::string margin = marginText(forecast.beforeResetMs, language);
  if (language == Language::chinese) return "照此速度：" + at + " 用尽，比重置早 " + margin;
  return "at this pace: limit at " + at + ", " + margin + " before it resets";
}

const Meter* rowMeter(const UsageReading& reading, const Row& row) {
  for (const auto* meters : {&reading.windows, &reading.limits}) {
    for (const Meter& meter : *meters) {
      if (meter.kind == row.kind && meter.resetsAtMs == row.resetsAtMs) return &meter;
    }
  }
  return nullptr;
}

std::vector<HistorySample> forecastPeriod(const HistoryStore& history, const UsageReading& reading,
                                          const Meter& meter) {
  if (!meter.resetsAtMs) return {};
  auto period = history.periodSamples(reading.accountUuid, historyMeterKey(meter),
                                      *meter.resetsAtMs, reading.completedAtMs, kForecastSpanMs);
  if (period.empty() || period.back().completedAtMs != std::llround(reading.completedAtMs)) {
    return {};
  }
  return period;
}

std::optional<Forecast> meterForecast(const HistoryStore& history, const UsageReading& reading,
                                      const Meter& meter, double nowMs) {
  if (!meter.resetsAtMs) return std::nullopt;
  return forecastWindow(forecastPeriod(history, reading, meter), *meter.resetsAtMs, nowMs);
}

ForecastPeriods forecastPeriods(const HistoryStore& history, const UsageReading& reading) {
  ForecastPeriods periods;
  for (const auto* meters : {&reading.windows, &reading.limits}) {
    for (const Meter& meter : *meters) {
      auto period = forecastPeriod(history, reading, meter);
      if (!period.empty()) periods.emplace(historyMeterKey(meter), std::move(period));
    }
  }
  return periods;
}

void addForecasts(std::vector<Row>& rows, const ForecastPeriods& periods,
                  const UsageReading& reading, double nowMs, Language language) {
  for (Row& row : rows) {
    const Meter* meter = rowMeter(reading, row);
    if (!meter || !meter->resetsAtMs) continue;
    const auto period = periods.find(historyMeterKey(*meter));
    if (period == periods.end()) continue;
    if (auto forecast = forecastWindow(period->second, *meter->resetsAtMs, nowMs)) {
      row.forecast = forecastText(*forecast, nowMs, language);
    }
  }
}

void addForecasts(std::vector<Row>& rows, const HistoryStore& history, const UsageReading& reading,
                  double nowMs, Language language) {
  addForecasts(rows, forecastPeriods(history, reading), reading, nowMs, language);
}

}  // namespace gauge
