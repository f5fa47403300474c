// lumogauge history's three outputs over a small kept history, and its durations.

#include "gauge/cli/history_report.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace gauge {
namespace {

constexpr double kHistoryNow = 1797692400000;  // 2026-12-19T15:00:00Z
constexpr double kHour = 3'600'000;

class HistoryReportTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = HistoryStore::open(dir_ / "state/history.sqlite3", {}, kHistoryNow);
    ASSERT_TRUE(opened);
    store_.emplace(std::move(*opened));
    // Four readings over the last 48 hours: 0 %, 50 %, 100 % of the 5-hour window, one week.
    const double percents[] = {0, 50, 100, 25};
    for (int i = 0; i < 4; ++i) {
      UsageReading r;
      r.accountUuid = "acc";
      r.completedAtMs = kHistoryNow - (47 - i * 12) * kHour;
      r.windows = {{.kind = MeterKind::fiveHour,
                    .percent = percents[i],
                    .resetsAt = "x",
                    .resetsAtMs = r.completedAtMs + kHour},
                   {.kind = MeterKind::sevenDay, .percent = 10, .resetsAt = "x"}};
      ASSERT_TRUE(store_->record(r, kHistoryNow));
    }
  }

  std::string report(std::optional<std::string> window, HistoryOutput output,
                     double since = 48 * kHour) {
    return historyReport(*store_, "acc", window, kHistoryNow - since, kHistoryNow, output);
  }

  testsupport::TempDir dir_;
  std::optional<HistoryStore> store_;
};

TEST_F(HistoryReportTest, ASparklinePerWindowWithGapsWhereNothingWasRead) {
  // 48 columns of an hour each; the readings fall in columns 1, 13, 25 and 37.
  const std::string gap(11, ' '), tail(10, ' ');
  EXPECT_EQ(report(std::nullopt, HistoryOutput::sparkline),
            "five_hour   ▁" + gap + "▅" + gap + "█" + gap + "▃" + tail + "  25%\n" +
                "seven_day   ▂" + gap + "▂" + gap + "▂" + gap + "▂" + tail + "  10%\n");
  EXPECT_EQ(report("monthly", HistoryOutput::sparkline), "");
}

TEST_F(HistoryReportTest, RowsOfOneWindowSinceADuration) {
  EXPECT_EQ(report("5h", HistoryOutput::json, 24 * kHour),
            R"([{"completedAtMs":1797609600000.0,"meter":"five_hour","percent":100.0,)"
            R"("resetsAtMs":1797613200000.0},{"completedAtMs":1797652800000.0,)"
            R"("meter":"five_hour","percent":25.0,"resetsAtMs":1797656400000.0}])"
            "\n");
  EXPECT_EQ(report("7d", HistoryOutput::csv, 24 * kHour),
            "completed_at_ms,meter,percent,resets_at_ms\n"
            "1797609600000.0,\"seven_day\",10.0,\n"
            "1797652800000.0,\"seven_day\",10.0,\n");
}

struct SinceCase {
  std::string name;
  std::string text;
  std::optional<double> ms;
};

const SinceCase kSinceCases[] = {
    {.name = "minutes", .text = "30m", .ms = 30 * 60'000.0},
    {.name = "hours", .text = "24h", .ms = 24 * kHour},
    {.name = "days", .text = "7d", .ms = 7 * 24 * kHour},
    {.name = "no_unit_refused", .text = "7", .ms = std::nullopt},
    {.name = "zero_refused", .text = "0d", .ms = std::nullopt},
    {.name = "negative_refused", .text = "-1h", .ms = std::nullopt},
    {.name = "unknown_unit_refused", .text = "2w", .ms = std::nullopt},
    {.name = "fraction_refused", .text = "1.5h", .ms = std::nullopt},
};

class HistoryDuration : public testing::TestWithParam<SinceCase> {};

TEST_P(HistoryDuration, Parses) {
  EXPECT_EQ(parseDuration(GetParam().text), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(All, HistoryDuration, testing::ValuesIn(kSinceCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace gauge
