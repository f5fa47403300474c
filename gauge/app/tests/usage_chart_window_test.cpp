// The real window over the model with a real history: a day of 5-hour windows and a week of
// the 7-day one charted with their resets and the rows' forecast, nothing read for the charts
// while no window is shown, and the pictures for the README (to $LUMO_SCREENSHOT_DIR, or to
// the build tree's "screenshots" directory).

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cmath>

#include "gauge/app/gauge_app.h"
#include "gauge/app/gauge_localization.h"
#include "gauge/app/tests/fakes.h"
#include "gauge/app/tests/quick_items.h"
#include "tests/support/window_test_setup.h"

namespace gaugetest {
namespace {

constexpr double kDayMs = 24 * kHourMs;
// Midnight before kNowMs (06:02 on 1 March, in the tests' UTC).
constexpr double kMidnightMs = kNowMs - 6 * kHourMs - 2 * kMinuteMs;
// The shown reading: reading(kReadingAgeMs), as the other pictures of the window.
constexpr double kReadingAgeMs = 3 * kMinuteMs;

// `day` 0 is 1 March, -1 the day before.
constexpr double clockMs(int day, int hour, int minute) {
  return kMidnightMs + day * kDayMs + hour * kHourMs + minute * kMinuteMs;
}

// A 5-hour period as the history holds it: readings every five minutes rising evenly.
struct Period {
  double firstMs, lastMs;
  double fromPercent, toPercent;
  double resetsAtMs;
};

// The 7-day window: a period that reset at midnight on 26 February, and the current one,
// up to the shown reading's 12 %.
constexpr double kWeekResetMs = clockMs(-3, 0, 0);
double sevenDayPercent(double atMs) {
  const double weekAgo = kNowMs - 7 * kDayMs;
  if (atMs < kWeekResetMs) return 40 + 40 * (atMs - weekAgo) / (kWeekResetMs - weekAgo);
  const double first = clockMs(-3, 9, 0);
  return 1 + 11 * (atMs - first) / (kNowMs - kReadingAgeMs - first);
}

// A week of work: on each day from 09:00 to 22:00 a reading every half hour, then the last
// day's three 5-hour windows and the current one, whose last hour rises fast enough that its
// limit comes before its reset. The app records the shown reading itself.
void recordAWeekOfWork(gauge::HistoryStore& store) {
  const gauge::UsageReading shown = reading(kReadingAgeMs);
  const double currentReset = *shown.windows[0].resetsAtMs;
  auto record = [&](double atMs, std::optional<double> fiveHour, double resetsAtMs) {
    gauge::UsageReading earlier = shown;
    earlier.completedAtMs = atMs;
    earlier.limits.clear();
    earlier.windows.clear();
    if (fiveHour) {
      earlier.windows.push_back({.kind = gauge::MeterKind::fiveHour,
                                 .percent = *fiveHour,
                                 .resetsAt = "fixed",
                                 .resetsAtMs = resetsAtMs});
    }
    earlier.windows.push_back(
        {.kind = gauge::MeterKind::sevenDay,
         .percent = sevenDayPercent(atMs),
         .resetsAt = "fixed",
         .resetsAtMs = atMs < kWeekResetMs ? kWeekResetMs : *shown.windows[1].resetsAtMs});
    ASSERT_TRUE(store.record(earlier, kNowMs));
  };
  for (double at = kNowMs - 7 * kDayMs; at < kNowMs - kDayMs; at += 30 * kMinuteMs) {
    const double hour = std::fmod(at - kMidnightMs + 7 * kDayMs, kDayMs) / kHourMs;
    if (hour >= 9 && hour <= 22) record(at, std::nullopt, 0);
  }
  const Period periods[] = {
      {clockMs(-1, 8, 10), clockMs(-1, 11, 35), 3, 64, clockMs(-1, 11, 40)},
      {clockMs(-1, 13, 5), clockMs(-1, 17, 30), 2, 91, clockMs(-1, 18, 5)},
      {clockMs(-1, 20, 10), clockMs(-1, 23, 40), 4, 55, clockMs(0, 1, 10)},
      {clockMs(0, 5, 0), clockMs(0, 5, 54), 8, 35, currentReset},
  };
  for (const Period& p : periods) {
    for (double at = p.firstMs; at <= p.lastMs; at += 5 * kMinuteMs) {
      const double share = (at - p.firstMs) / (p.lastMs - p.firstMs);
      record(at, p.fromPercent + share * (p.toPercent - p.fromPercent), p.resetsAtMs);
    }
  }
}

class ChartWindowHarness : public ModelFixture {
 public:
  explicit ChartWindowHarness(gauge::Language language = gauge::Language::chinese) {
    auto store = gauge::HistoryStore::open(history(), {}, kNowMs);
    EXPECT_TRUE(store);
    if (store) recordAWeekOfWork(*store);
    source->setLastAnswer(reading(kReadingAgeMs));
    gauge::GaugeModel::Services services{source,           installer, [] { return kNowMs; },
                                         defaultMailbox(), language,  history()};
    app = std::make_unique<gauge::GaugeApp>(
        std::make_unique<gauge::GaugeModel>(
            gauge::GaugeSettings(QString::fromStdString(settingsFile())), std::move(services)),
        false);
  }
  std::string history() const { return dir / "state/history.sqlite3"; }
  gauge::UsageChartModel& charts() { return *app->model().chart(); }

  /// Shows the window over the reading and waits for its charts.
  void show() {
    ASSERT_TRUE(startAndLook(app->model()));
    app->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    ASSERT_TRUE(testsupport::eventually([&] {
      QCoreApplication::processEvents();
      return !charts().loaded().empty();
    }));
    QCoreApplication::processEvents();
  }

  /// The shown items named `name`, in the order they are drawn (a Repeater's items are
  /// children of its parent item, not of the Repeater).
  std::vector<QQuickItem*> all(const char* name) {
    std::vector<QQuickItem*> found;
    for (QQuickItem* item : shownItems(app->window()->contentItem())) {
      if (item->objectName() == QLatin1String(name)) found.push_back(item);
    }
    return found;
  }
  std::vector<QString> texts(const char* name) {
    std::vector<QString> found;
    for (auto* item : all(name)) found.push_back(item->property("text").toString());
    return found;
  }

  std::unique_ptr<gauge::GaugeApp> app;
};

void savePicture(QQuickWindow& window, const QString& name) {
  // The layouts and the shapes settle over a few frames.
  QTest::qWait(300);
  testsupport::saveScreenshot(window.grabWindow(), "gauge_" + name);
}

TEST(UsageChartWindow, ChartsEachWindowWithItsResetsAndTheForecastItsRowShows) {
  ChartWindowHarness window;
  window.show();
  EXPECT_EQ(window.texts("chartLabel"), (std::vector<QString>{"5 小时", "7 天"}));
  EXPECT_EQ(window.texts("chartSpan"), (std::vector<QString>{"最近 24 小时", "最近 7 天"}));
  EXPECT_TRUE(window.all("chartEmpty").empty());

  const auto& charts = window.charts().loaded();
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0].periods.size(), 4u);
  EXPECT_EQ(charts[0].resets.size(), 3u);
  EXPECT_EQ(charts[1].periods.size(), 2u);
  ASSERT_EQ(charts[1].resets.size(), 1u);
  EXPECT_DOUBLE_EQ(charts[1].resets[0],
                   (kWeekResetMs - charts[1].startMs) / (charts[1].endMs - charts[1].startMs));
  EXPECT_FALSE(charts[1].forecast);

  // The dashed line is the forecast under the 5-hour row, and only there.
  ASSERT_TRUE(charts[0].forecast);
  const QVariantList rows = window.app->model().gauges();
  EXPECT_EQ(rows[0].toMap().value("forecast").toString().toStdString(),
            gauge::forecastText(*charts[0].forecast, kNowMs, gauge::Language::chinese));
  EXPECT_EQ(window.all("chartForecast").size(), 1u);
  EXPECT_GT(charts[0].endMs, kNowMs);
}

// When the 5-hour chart's latest reading was taken.
double latestMs(const gauge::UsageChart& chart) {
  return chart.startMs + chart.periods.back().back().x * (chart.endMs - chart.startMs);
}

TEST(UsageChartWindow, ANewReadingIsChartedWhileTheWindowIsShownAndOnceItIsShownAgain) {
  ChartWindowHarness window;
  window.show();
  EXPECT_NEAR(latestMs(window.charts().loaded()[0]), kNowMs - kReadingAgeMs, 1);
  auto chartedAt = [&](double ms) {
    return testsupport::eventually([&] {
      QCoreApplication::processEvents();
      return std::abs(latestMs(window.charts().loaded()[0]) - ms) < 1;
    });
  };

  window.source->script(reading(kMinuteMs));
  window.app->model().refresh();
  ASSERT_TRUE(ModelFixture::waitForReading(window.app->model()));
  EXPECT_TRUE(chartedAt(kNowMs - kMinuteMs));

  window.app->window()->hide();
  window.source->script(reading(0));
  window.app->model().refresh();
  ASSERT_TRUE(ModelFixture::waitForReading(window.app->model()));
  QTest::qWait(100);
  EXPECT_FALSE(window.charts().active());
  EXPECT_NEAR(latestMs(window.charts().loaded()[0]), kNowMs - kMinuteMs, 1) << "read while hidden";

  window.app->showWindow();
  EXPECT_TRUE(chartedAt(kNowMs));
}

TEST(UsageChartWindow, WithoutAWindowShownNothingIsReadForTheCharts) {
  ChartWindowHarness window;
  ASSERT_TRUE(ModelFixture::startAndLook(window.app->model()));
  QTest::qWait(100);
  EXPECT_FALSE(window.charts().active());
  EXPECT_TRUE(window.charts().loaded().empty());
  EXPECT_EQ(window.app->window(), nullptr);
}

TEST(ChartScreenshot, WritesTheChartsInChineseAndEnglish) {
  {
    ChartWindowHarness window;
    window.show();
    savePicture(*window.app->window(), "chart");
  }
  QTranslator translator;
  ASSERT_TRUE(gauge::loadTranslation(translator, QLocale(QLocale::English)));
  QCoreApplication::installTranslator(&translator);
  {
    ChartWindowHarness window(gauge::Language::english);
    window.show();
    EXPECT_EQ(window.texts("chartLabel"), (std::vector<QString>{"5 hours", "7 days"}));
    EXPECT_EQ(window.texts("chartSpan"), (std::vector<QString>{"last 24 hours", "last 7 days"}));
    savePicture(*window.app->window(), "chart_en");
  }
  QCoreApplication::removeTranslator(&translator);
}

}  // namespace
}  // namespace gaugetest
