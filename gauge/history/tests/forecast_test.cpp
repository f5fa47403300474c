// The forecast's pace and its refusals for fixed series, and its text at a fixed time zone.

#include "gauge/history/forecast.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace gauge {
namespace {

constexpr double kMinute = 60'000;
// 2026-12-19T15:00:00Z, the latest sample's time in every row.
constexpr double kLatest = 1797692400000;

struct Point {
  double minute;  // relative to the latest sample
  double percent;
};

struct ForecastCase {
  std::string name;
  std::vector<Point> points;
  double resetInMinutes;                 // after the latest sample
  double nowInMinutes = 0;               // after the latest sample
  std::optional<double> limitInMinutes;  // after the latest sample; absent: no forecast
};

const ForecastCase kForecastCases[] = {
    {.name = "steady_rise_limit_before_reset",
     .points = {{-20, 40}, {-10, 50}, {0, 60}},
     .resetInMinutes = 75,
     .limitInMinutes = 40},
    {.name = "least_squares_over_uneven_readings",
     .points = {{-30, 10}, {-20, 22}, {-10, 28}, {0, 40}},
     .resetInMinutes = 120,
     .limitInMinutes = 62.5},
    {.name = "readings_older_than_an_hour_left_out_of_the_pace",
     .points = {{-90, 5}, {-20, 40}, {-10, 50}, {0, 60}},
     .resetInMinutes = 75,
     .limitInMinutes = 40},
    {.name = "spread_of_exactly_ten_minutes_is_enough",
     .points = {{-10, 50}, {-5, 55}, {0, 60}},
     .resetInMinutes = 75,
     .limitInMinutes = 40},
    {.name = "limit_after_the_reset_none",
     .points = {{-20, 40}, {-10, 50}, {0, 60}},
     .resetInMinutes = 30},
    {.name = "limit_exactly_at_the_reset_none",
     .points = {{-20, 40}, {-10, 50}, {0, 60}},
     .resetInMinutes = 40},
    {.name = "two_readings_none", .points = {{-10, 50}, {0, 60}}, .resetInMinutes = 75},
    {.name = "three_readings_within_nine_minutes_none",
     .points = {{-9, 50}, {-5, 55}, {0, 60}},
     .resetInMinutes = 75},
    {.name = "enough_readings_only_beyond_the_hour_none",
     .points = {{-70, 10}, {-65, 20}, {-5, 55}, {0, 60}},
     .resetInMinutes = 75},
    {.name = "falling_series_an_early_reset_none",
     .points = {{-20, 60}, {-10, 30}, {0, 40}},
     .resetInMinutes = 75},
    {.name = "flat_series_none", .points = {{-20, 50}, {-10, 50}, {0, 50}}, .resetInMinutes = 75},
    {.name = "already_at_the_limit_none",
     .points = {{-20, 80}, {-10, 90}, {0, 100}},
     .resetInMinutes = 75},
    {.name = "stale_reading_none",
     .points = {{-20, 40}, {-10, 50}, {0, 60}},
     .resetInMinutes = 75,
     .nowInMinutes = 11},
    {.name = "limit_just_ahead_of_a_near_reset",
     .points = {{-20, 58}, {-10, 78}, {0, 98}},
     .resetInMinutes = 3,
     .nowInMinutes = 0.5,
     .limitInMinutes = 1},
    {.name = "reset_already_come_none",
     .points = {{-20, 58}, {-10, 78}, {0, 98}},
     .resetInMinutes = 3,
     .nowInMinutes = 4},
};

class ForecastWindow : public testing::TestWithParam<ForecastCase> {};

TEST_P(ForecastWindow, PaceAndRefusals) {
  const ForecastCase& row = GetParam();
  const double resetsAtMs = kLatest + row.resetInMinutes * kMinute;
  std::vector<HistorySample> period;
  for (const Point& p : row.points) {
    period.push_back({.completedAtMs = kLatest + p.minute * kMinute,
                      .percent = p.percent,
                      .resetsAtMs = resetsAtMs});
  }
  auto forecast = forecastWindow(period, resetsAtMs, kLatest + row.nowInMinutes * kMinute);
  ASSERT_EQ(forecast.has_value(), row.limitInMinutes.has_value());
  if (!forecast) return;
  EXPECT_NEAR(forecast->limitAtMs, kLatest + *row.limitInMinutes * kMinute, 1);
  EXPECT_NEAR(forecast->beforeResetMs, (row.resetInMinutes - *row.limitInMinutes) * kMinute, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ForecastWindow, testing::ValuesIn(kForecastCases),
                         testsupport::CaseName{});

struct TextCase {
  std::string name;
  double limitInMinutes;  // after 15:00 UTC
  double marginMinutes;
  Language language;
  std::string text;
};

const TextCase kTextCases[] = {
    {.name = "english_minutes",
     .limitInMinutes = 100,
     .marginMinutes = 35.9,
     .language = Language::english,
     .text = "at this pace: limit at 16:40, 35 min before it resets"},
    {.name = "chinese_minutes",
     .limitInMinutes = 100,
     .marginMinutes = 35,
     .language = Language::chinese,
     .text = "照此速度：16:40 用尽，比重置早 35 分钟"},
    {.name = "hours_and_minutes",
     .limitInMinutes = 100,
     .marginMinutes = 125,
     .language = Language::english,
     .text = "at this pace: limit at 16:40, 2 h 5 min before it resets"},
    {.name = "whole_hours_in_chinese",
     .limitInMinutes = 100,
     .marginMinutes = 120,
     .language = Language::chinese,
     .text = "照此速度：16:40 用尽，比重置早 2 小时"},
    {.name = "another_day_named_with_days_and_hours",
     .limitInMinutes = 24 * 60 + 100,
     .marginMinutes = 3 * 1440 + 4 * 60 + 59,
     .language = Language::english,
     .text = "at this pace: limit at 12-20 16:40, 3 d 4 h before it resets"},
    {.name = "under_a_minute",
     .limitInMinutes = 100,
     .marginMinutes = 0.5,
     .language = Language::english,
     .text = "at this pace: limit at 16:40, 0 min before it resets"},
};

class ForecastText : public testing::TestWithParam<TextCase> {
 protected:
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_P(ForecastText, ReadsInLocalTime) {
  const TextCase& row = GetParam();
  const Forecast forecast{.limitAtMs = kLatest + row.limitInMinutes * kMinute,
                          .beforeResetMs = row.marginMinutes * kMinute};
  EXPECT_EQ(forecastText(forecast, kLatest, row.language), row.text);
}

INSTANTIATE_TEST_SUITE_P(Table, ForecastText, testing::ValuesIn(kTextCases),
                         testsupport::CaseName{});

}  // namespace
}  // namespace gauge
