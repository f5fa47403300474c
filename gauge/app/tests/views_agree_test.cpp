// The terminal's table and the window's model render the same readings with the same words:
// each shown row's label, level (its colour in each medium) and countdown, in both languages.
// Each side is read back from its own output, not from the presentation they share.

#include <QCoreApplication>
#include <QTranslator>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gauge/app/gauge_localization.h"
#include "gauge/app/tests/fakes.h"
#include "gauge/cli/usage_format.h"
#include "tests/support/case_name.h"

namespace gaugetest {
namespace {

using gauge::Language;
using gauge::Meter;
using gauge::MeterKind;

struct Shown {
  std::string label;
  std::string level;      // "low", "medium", "high"
  std::string countdown;  // empty when the reset time is not an instant

  friend bool operator==(const Shown&, const Shown&) = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "{" << shown.label << " | " << shown.level << " | " << shown.countdown << "}";
}

// The terminal's level of a line, by its colour.
std::string terminalLevel(const std::string& line) {
  for (gauge::Level level : {gauge::Level::low, gauge::Level::medium, gauge::Level::high}) {
    if (line.find(gauge::terminalColour(level)) != std::string::npos) {
      return std::string(gauge::levelName(level));
    }
  }
  return "none";
}

// The rows of the coloured table: "<label padded>  <colour><bar>  <percent><reset>  <reset>".
std::vector<Shown> terminalRows(const gauge::UsageReading& reading, Language language) {
  const std::string table =
      gauge::formatTable(reading, kNowMs, {.language = language, .colour = true, .unicode = true});
  std::vector<Shown> rows;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = table.find('\n', at);
    const std::string line = table.substr(at, end - at);
    if (line.empty()) break;
    Shown shown;
    shown.label = line.substr(0, line.find("  \x1b["));
    shown.label.erase(shown.label.find_last_not_of(' ') + 1);
    shown.level = terminalLevel(line);
    const std::string open = language == Language::chinese ? "（" : "(";
    const std::string close = language == Language::chinese ? "）" : ")";
    const std::size_t from = line.rfind(open);
    if (from != std::string::npos && line.ends_with(close)) {
      shown.countdown =
          line.substr(from + open.size(), line.size() - close.size() - from - open.size());
    }
    rows.push_back(shown);
    at = end + 1;
  }
  return rows;
}

// The window's rows: the countdown leads its reset text ("in 2 h 14 min (08:15)" in English,
// "2 小时 14 分钟后重置（08:15）" in Chinese), or is all of it once due.
std::vector<Shown> windowRows(const gauge::UsageReading& reading, Language language) {
  ModelFixture fixture;
  auto model = fixture.makeModel(language);
  fixture.source->setLastAnswer(reading);
  EXPECT_TRUE(ModelFixture::startAndLook(*model));
  std::vector<Shown> rows;
  for (const QVariant& entry : model->gauges()) {
    const QVariantMap gauge = entry.toMap();
    std::string reset = gauge["resetText"].toString().toStdString();
    const std::string lead = language == Language::chinese ? "重置（" : "resets ";
    std::string countdown = reset;
    if (language == Language::chinese) {
      if (auto cut = reset.find(lead); cut != std::string::npos) countdown = reset.substr(0, cut);
    } else if (reset.starts_with(lead)) {
      countdown = reset.substr(lead.size(), reset.rfind(" (") - lead.size());
    }
    if (reset.starts_with(language == Language::chinese ? "重置时间" : "resets at")) countdown = {};
    rows.push_back({gauge["label"].toString().toStdString(),
                    gauge["level"].toString().toStdString(), countdown});
  }
  return rows;
}

gauge::UsageReading withMeters(std::vector<Meter> windows, std::vector<Meter> limits = {}) {
  gauge::UsageReading reading;
  reading.completedAtMs = kNowMs - 30'000;
  reading.accountUuid = "5b0c1b8e-6f4e-4a59-9d3a-2f1d7c0e9a41";
  reading.windows = std::move(windows);
  reading.limits = std::move(limits);
  return reading;
}

Meter meter(MeterKind kind, double percent, std::optional<double> resetInMs,
            std::optional<std::string> model = std::nullopt) {
  Meter m{.kind = kind, .percent = percent, .resetsAt = "2026-03-01T08:15:30Z"};
  if (resetInMs) m.resetsAtMs = kNowMs + *resetInMs;
  m.modelName = std::move(model);
  return m;
}

struct AgreeCase {
  const char* name;
  gauge::UsageReading reading;
  std::size_t rows;
  bool instants = true;  // every reset time reads as an instant, so every row counts down
};

const double kHour = 60 * kMinuteMs;
const AgreeCase kAgreeCases[] = {
    {.name = "sample_windows_and_limits", .reading = reading(3 * kMinuteMs), .rows = 3},
    {.name = "limits_alone",
     .reading = withMeters({}, {meter(MeterKind::session, 37.5, 2 * kHour),
                                meter(MeterKind::weeklyAll, 12, 90 * kHour),
                                meter(MeterKind::weeklyScoped, 4, 90 * kHour, "Opus")}),
     .rows = 3},
    {.name = "levels_at_their_edges",
     .reading = withMeters(
         {meter(MeterKind::fiveHour, 49.4, kHour), meter(MeterKind::sevenDay, 49.5, kHour),
          meter(MeterKind::sevenDayOpus, 79.5, kHour), meter(MeterKind::sevenDaySonnet, 85, kHour),
          meter(MeterKind::sevenDayOauthApps, 150, kHour)}),
     .rows = 5},
    {.name = "countdowns_seconds_minutes_days_passed",
     .reading = withMeters({meter(MeterKind::fiveHour, 1, 20'000),
                            meter(MeterKind::sevenDay, 1, 2 * kHour + 13 * kMinuteMs + 30'000),
                            meter(MeterKind::sevenDayOpus, 1, 3 * 24 * kHour),
                            meter(MeterKind::sevenDaySonnet, 1, -kMinuteMs)}),
     .rows = 4},
    {.name = "unreadable_reset_time",
     .reading = withMeters({meter(MeterKind::fiveHour, 20, std::nullopt)}),
     .rows = 1,
     .instants = false},
    {.name = "stale_reading", .reading = reading(11 * kMinuteMs), .rows = 3},
    {.name = "percent_out_of_range_and_reset_times_unknown",
     .reading = withMeters({meter(MeterKind::fiveHour, 1e20, -kNowMs - 1000),
                            meter(MeterKind::sevenDay, -5, 400 * 24 * kHour)}),
     .rows = 2,
     .instants = false},
    {.name = "read_at_an_unknown_time",
     .reading =
         [] {
           gauge::UsageReading r = reading(0);
           r.completedAtMs = -1e300;
           return r;
         }(),
     .rows = 3},
    {.name = "scoped_limit_of_another_model",
     .reading = withMeters({meter(MeterKind::sevenDayOpus, 60, kHour)},
                           {meter(MeterKind::weeklyScoped, 70, kHour, "Sonnet")}),
     .rows = 2},
};

class ViewsAgree : public testing::TestWithParam<AgreeCase> {};

TEST_P(ViewsAgree, TerminalAndWindowShowTheSameRows) {
  const AgreeCase& row = GetParam();
  {
    const auto terminal = terminalRows(row.reading, Language::chinese);
    EXPECT_EQ(terminal.size(), row.rows);
    for (const Shown& shown : terminal) EXPECT_EQ(shown.countdown.empty(), !row.instants);
    EXPECT_EQ(terminal, windowRows(row.reading, Language::chinese));
  }
  QTranslator translator;
  ASSERT_TRUE(gauge::loadTranslation(translator, QLocale(QLocale::English)));
  QCoreApplication::installTranslator(&translator);
  const auto terminal = terminalRows(row.reading, Language::english);
  EXPECT_EQ(terminal.size(), row.rows);
  EXPECT_EQ(terminal, windowRows(row.reading, Language::english));
  QCoreApplication::removeTranslator(&translator);
}

TEST_P(ViewsAgree, TerminalAndWindowAgreeOnStaleness) {
  const AgreeCase& row = GetParam();
  const std::string table = gauge::formatTable(row.reading, kNowMs, {});
  ModelFixture fixture;
  auto model = fixture.makeModel(Language::english);
  fixture.source->setLastAnswer(row.reading);
  ASSERT_TRUE(ModelFixture::startAndLook(*model));
  EXPECT_EQ(table.find("(stale)") != std::string::npos, model->stale());
}

INSTANTIATE_TEST_SUITE_P(All, ViewsAgree, testing::ValuesIn(kAgreeCases), testsupport::CaseName());

// The status line names every window the table names, in the same order.
TEST(ViewsAgree, TheStatusLineNamesEveryRow) {
  const gauge::UsageReading sample = reading(3 * kMinuteMs);
  EXPECT_EQ(gauge::formatStatusLine(sample, kNowMs), "5h 38% · 7d 12% · 7d Opus 84%");
}

}  // namespace
}  // namespace gaugetest
