// lumo-history-bench DIR: a year of readings every five minutes in DIR/history.sqlite3, then
// the median time of a forecast and of a week's history, each from opening the database, as
// "forecast_s week_s" on one line.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gauge/history/forecast.h"
#include "gauge/history/history_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMinuteMs = 60'000;
constexpr double kEvery = 5 * kMinuteMs;
constexpr double kFiveHours = 300 * kMinuteMs;
constexpr double kWeek = 7 * 1440 * kMinuteMs;
constexpr double kNow = 1797692400000;  // 2026-12-19T15:00:00Z
constexpr int kReadings = 365 * 288;

double median(int runs, const std::function<void()>& body) {
  body();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Each window rises through its period and starts again at its reset.
gauge::UsageReading readingAt(double at) {
  auto meter = [at](gauge::MeterKind kind, double period) {
    const double reset = (std::floor(at / period) + 1) * period;
    const double percent = 100 * (1 - (reset - at) / period) * 0.9;
    return gauge::Meter{.kind = kind, .percent = percent, .resetsAt = "", .resetsAtMs = reset};
  };
  gauge::UsageReading reading;
  reading.accountUuid = "5b0c1b8e-6f4e-4a59-9d3a-2f1d7c0e9a41";
  reading.completedAtMs = at;
  reading.windows = {meter(gauge::MeterKind::fiveHour, kFiveHours),
                     meter(gauge::MeterKind::sevenDay, kWeek)};
  return reading;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumo-history-bench DIR\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/history.sqlite3";
  {
    auto store = gauge::HistoryStore::open(path, {.busyTimeoutMs = 1000}, kNow);
    if (!store) return 1;
    for (int i = kReadings - 1; i >= 0; --i) {
      if (!store->record(readingAt(kNow - i * kEvery), kNow)) return 1;
    }
  }
  const gauge::UsageReading latest = readingAt(kNow);
  const double forecast = median(51, [&] {
    auto store = gauge::HistoryStore::open(path, {}, kNow);
    if (!store) std::exit(1);
    auto rows = gauge::presentReading(latest, kNow, gauge::Language::english);
    gauge::addForecasts(rows, *store, latest, kNow, gauge::Language::english);
  });
  const double week = median(51, [&] {
    auto store = gauge::HistoryStore::open(path, {}, kNow);
    if (!store) std::exit(1);
    std::size_t count = 0;
    for (const std::string& key : store->meterKeys(latest.accountUuid, kNow - kWeek)) {
      count += store->samples(latest.accountUuid, key, kNow - kWeek).size();
    }
    if (count == 0) std::exit(1);
  });
  std::printf("%.9f %.9f\n", forecast, week);
  return 0;
}
