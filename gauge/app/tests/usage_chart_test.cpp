// The charts' coordinates from fixed samples: the points, the resets, the forecast's line and
// the ticks; and the charts loaded from a real history, labelled and forecast as the rows are.

#include <gtest/gtest.h>

#include "gauge/app/tests/fakes.h"
#include "gauge/app/usage_chart.h"
#include "tests/support/case_name.h"

namespace gaugetest {
namespace {

using gauge::ChartPoint;
using gauge::HistorySample;

constexpr const gauge::ChartWindow& kFiveHours = gauge::kChartWindows[0];
constexpr const gauge::ChartWindow& kSevenDays = gauge::kChartWindows[1];

// A reading `hoursAgo` before kNowMs, in a period resetting at `resetsAtHours` from kNowMs.
HistorySample at(double hoursAgo, double percent, std::optional<double> resetsAtHours) {
  return {.completedAtMs = kNowMs - hoursAgo * kHourMs,
          .percent = percent,
          .resetsAtMs =
              resetsAtHours ? std::optional(kNowMs + *resetsAtHours * kHourMs) : std::nullopt};
}

struct Case {
  const char* name;
  std::vector<HistorySample> samples;
  std::optional<gauge::Forecast> forecast;
  std::vector<std::vector<ChartPoint>> periods;
  std::vector<double> resets;
  std::optional<std::array<ChartPoint, 2>> forecastLine;
  double axisHours = 24;  // spanMs, and on to the forecast's limit
};
void PrintTo(const Case& row, std::ostream* out) {
  *out << row.name;
}

const Case kCases[] = {
    {.name = "empty_history"},
    {.name = "one_sample_is_a_line_of_one_point",
     .samples = {at(6, 30, 2)},
     .periods = {{{.x = 0.75, .y = 0.3}}}},
    {.name = "points_across_the_span_and_up_to_the_limit",
     .samples = {at(24, 0, 2), at(12, 50, 2), at(0, 100, 2)},
     .periods = {{{.x = 0, .y = 0}, {.x = 0.5, .y = 0.5}, {.x = 1, .y = 1}}}},
    {.name = "over_the_limit_and_below_zero_held_within_it",
     .samples = {at(12, -5, 2), at(0, 130, 2)},
     .periods = {{{.x = 0.5, .y = 0}, {.x = 1, .y = 1}}}},
    {.name = "reset_marked_at_the_old_reset_time",
     .samples = {at(18, 40, -12), at(13, 60, -12), at(6, 5, 2), at(0, 20, 2)},
     .periods = {{{.x = 0.25, .y = 0.4}, {.x = 11.0 / 24, .y = 0.6}},
                 {{.x = 0.75, .y = 0.05}, {.x = 1, .y = 0.2}}},
     .resets = {0.5}},
    {.name = "early_reset_marked_at_the_first_reading_after",
     .samples = {at(12, 70, 3), at(6, 2, 4)},
     .periods = {{{.x = 0.5, .y = 0.7}}, {{.x = 0.75, .y = 0.02}}},
     .resets = {0.75}},
    {.name = "reset_time_moving_without_a_reset_is_one_period",
     .samples = {at(12, 30, 2), at(6, 40, 2.001)},
     .periods = {{{.x = 0.5, .y = 0.3}, {.x = 0.75, .y = 0.4}}}},
    {.name = "without_reset_times_a_fall_is_a_reset",
     .samples = {at(12, 30, std::nullopt), at(6, 40, std::nullopt), at(3, 10, std::nullopt)},
     .periods = {{{.x = 0.5, .y = 0.3}, {.x = 0.75, .y = 0.4}}, {{.x = 0.875, .y = 0.1}}},
     .resets = {0.875}},
    {.name = "forecast_dashed_from_the_latest_reading_to_the_limit_past_now",
     .samples = {at(8, 10, 2), at(0, 60, 2)},
     .forecast = gauge::Forecast{.limitAtMs = kNowMs + 8 * kHourMs, .beforeResetMs = 0},
     .periods = {{{.x = 16.0 / 32, .y = 0.1}, {.x = 24.0 / 32, .y = 0.6}}},
     .forecastLine = std::array{ChartPoint{.x = 0.75, .y = 0.6}, ChartPoint{.x = 1, .y = 1}},
     .axisHours = 32},
    {.name = "forecast_without_readings_draws_nothing",
     .forecast = gauge::Forecast{.limitAtMs = kNowMs + 8 * kHourMs, .beforeResetMs = 0},
     .axisHours = 32},
};

class UsageChartCase : public testing::TestWithParam<Case> {};

TEST_P(UsageChartCase, DrawsTheSamples) {
  const Case& row = GetParam();
  const gauge::UsageChart chart = gauge::usageChart(kFiveHours, row.samples, kNowMs, row.forecast);
  EXPECT_EQ(chart.periods, row.periods);
  EXPECT_EQ(chart.resets, row.resets);
  EXPECT_EQ(chart.forecastLine, row.forecastLine);
  EXPECT_EQ(chart.forecast.has_value(), row.forecastLine.has_value());
  EXPECT_DOUBLE_EQ(chart.endMs - chart.startMs, row.axisHours * kHourMs);
  EXPECT_DOUBLE_EQ(chart.startMs, kNowMs - 24 * kHourMs);
}

INSTANTIATE_TEST_SUITE_P(All, UsageChartCase, testing::ValuesIn(kCases), testsupport::CaseName());

TEST(UsageChart, ReadingsEveryFewSecondsKeepTheLastOfEachColumn) {
  std::vector<HistorySample> samples;
  for (int second = 0; second < 24 * 3600; second += 5) {
    samples.push_back(at(24 - second / 3600.0, second / 864.0, 2));
  }
  const auto chart = gauge::usageChart(kFiveHours, samples, kNowMs, std::nullopt);
  ASSERT_EQ(chart.periods.size(), 1u);
  const auto& line = chart.periods[0];
  // The first reading, then the last of every column.
  EXPECT_EQ(line.size(), gauge::kChartColumns + 1);
  EXPECT_EQ(line.front(), (ChartPoint{.x = 0, .y = 0}));
  EXPECT_DOUBLE_EQ(line.back().x, (samples.back().completedAtMs - chart.startMs) / (24 * kHourMs));
  EXPECT_DOUBLE_EQ(line.back().y, samples.back().percent / 100);
  for (std::size_t i = 1; i < line.size(); ++i) EXPECT_LT(line[i - 1].x, line[i].x);
}

TEST(UsageChart, TicksFallOnLocalHoursAndDays) {
  // kNowMs is 06:02 on 1 March, in the tests' UTC.
  const auto hours = gauge::usageChart(kFiveHours, {}, kNowMs, std::nullopt).ticks;
  std::vector<std::string> texts;
  for (const auto& tick : hours) texts.push_back(tick.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"12:00", "18:00", "00:00", "06:00"}));
  EXPECT_DOUBLE_EQ(hours.back().x, 1 - 2 * kMinuteMs / (24 * kHourMs));

  texts.clear();
  for (const auto& tick : gauge::usageChart(kSevenDays, {}, kNowMs, std::nullopt).ticks) {
    texts.push_back(tick.text);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"2/23", "2/24", "2/25", "2/26", "2/27", "2/28", "3/1"}));
}

class UsageChartHistory : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = gauge::HistoryStore::open(dir / "state/history.sqlite3", {}, kNowMs);
    ASSERT_TRUE(opened);
    store.emplace(std::move(*opened));
  }
  testsupport::TempDir dir{"lumo-usage-chart"};
  std::optional<gauge::HistoryStore> store;
};

TEST_F(UsageChartHistory, EachChartedWindowLabelledAndForecastAsItsRow) {
  constexpr double kResetIn = 75 * kMinuteMs;
  for (auto [minutesAgo, percent] : {std::pair{20.0, 40.0}, std::pair{10.0, 50.0}, {0.0, 60.0}}) {
    gauge::UsageReading earlier = fiveHourReading(percent, kResetIn);
    earlier.completedAtMs = kNowMs - minutesAgo * kMinuteMs;
    ASSERT_TRUE(store->record(earlier, kNowMs));
  }
  const gauge::UsageReading now = fiveHourReading(60, kResetIn);
  // A single 5-hour window: no 7-day chart.
  const auto charts = gauge::loadUsageCharts(*store, now, kNowMs, gauge::Language::english);
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].window, gauge::MeterKind::fiveHour);
  EXPECT_EQ(charts[0].label, "5 hours");
  ASSERT_EQ(charts[0].periods.size(), 1u);
  EXPECT_EQ(charts[0].periods[0].size(), 3u);
  ASSERT_TRUE(charts[0].forecast);
  auto rows = gauge::presentReading(now, kNowMs, gauge::Language::english);
  gauge::addForecasts(rows, *store, now, kNowMs, gauge::Language::english);
  EXPECT_EQ(gauge::forecastText(*charts[0].forecast, kNowMs, gauge::Language::english),
            rows[0].forecast);
}

TEST_F(UsageChartHistory, AReadingWithBothWindowsAndNoHistoryGivesTwoEmptyCharts) {
  const auto charts = gauge::loadUsageCharts(*store, reading(0), kNowMs, gauge::Language::chinese);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0].label, "5 小时");
  EXPECT_EQ(charts[1].label, "7 天");
  for (const auto& chart : charts) {
    EXPECT_TRUE(chart.periods.empty());
    EXPECT_FALSE(chart.forecast);
  }
}

}  // namespace
}  // namespace gaugetest
