// The window's rows and the tray's tooltip forecast from the same history as the terminal.

#include <QVariantMap>

#include <gtest/gtest.h>

#include "gauge/app/tests/fakes.h"
#include "gauge/cli/usage_format.h"
#include "gauge/history/forecast.h"
#include "gauge/history/history_store.h"

namespace gaugetest {
namespace {

class HistoryModelTest : public testing::Test, protected ModelFixture {
 protected:
  std::unique_ptr<gauge::GaugeModel> modelWithHistory() {
    gauge::GaugeModel::Services services{
        source,   installer, [] { return kNowMs; }, defaultMailbox(), gauge::Language::english,
        history()};
    return std::make_unique<gauge::GaugeModel>(
        gauge::GaugeSettings(QString::fromStdString(settingsFile())), std::move(services));
  }
  std::string history() const { return dir / "state/history.sqlite3"; }
};

TEST_F(HistoryModelTest, TheRowTheTooltipAndTheTableShowOneForecast) {
  constexpr double kResetIn = 75 * kMinuteMs;
  {
    auto store = gauge::HistoryStore::open(history(), {}, kNowMs);
    ASSERT_TRUE(store);
    for (auto [minutesAgo, percent] : {std::pair{20.0, 40.0}, std::pair{10.0, 50.0}}) {
      gauge::UsageReading earlier = fiveHourReading(percent, kResetIn);
      earlier.completedAtMs = kNowMs - minutesAgo * kMinuteMs;
      ASSERT_TRUE(store->record(earlier, kNowMs));
    }
  }
  const gauge::UsageReading now = fiveHourReading(60, kResetIn);
  source->setLastAnswer(now);
  auto model = modelWithHistory();
  ASSERT_TRUE(startAndLook(*model));

  ASSERT_EQ(model->gauges().size(), 1);
  const std::string forecast =
      model->gauges()[0].toMap().value("forecast").toString().toStdString();
  EXPECT_TRUE(forecast.starts_with("at this pace: limit at ")) << forecast;
  EXPECT_TRUE(forecast.ends_with(", 35 min before it resets")) << forecast;
  EXPECT_TRUE(model->tooltip().contains(QString::fromStdString("\n  " + forecast)))
      << model->tooltip().toStdString();

  auto store = gauge::HistoryStore::open(history(), {}, kNowMs);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->samples(now.accountUuid, "five_hour", 0).size(), 3u) << "the app recorded it";
  // The terminal's table, from the same history, says the same under its row.
  auto rows = gauge::presentReading(now, kNowMs, gauge::Language::english);
  gauge::addForecasts(rows, *store, now, kNowMs, gauge::Language::english);
  EXPECT_NE(gauge::formatTable(now, rows, kNowMs, {}).find("\n         " + forecast + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace gaugetest
