// The table and the status line for fixed documents at a fixed time, in a fixed time zone.

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "common/json.h"
#include "gauge/cli/usage_format.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

// 2026-03-01T06:02:30Z: 2 h 13 min and a fraction of a second before the sample's five-hour
// reset, which the countdown rounds up to 2 h 14 min.
constexpr double kNow = 1772344950000;
// Milliseconds in a minute.
constexpr double kMinute = 60000;

// Builds a whole document and sends it through UsageReading::decode, so the formatting tests work
// on what real input decodes to. The age is counted back from kNow: with the default 12000 the
// reading was completed 12 s before. The utilization text must be valid JSON, because the parse
// result is dereferenced unchecked.
UsageReading reading(const std::string& utilization, double ageMs = 12000,
                     std::optional<std::string> email = "sample.user@example.com") {
  common::Json account = {{"accountUuid", std::string(fakeclaude::kAccountUuid)}};
  // Without an address the member is left out altogether, not written as null.
  if (email) account["emailAddress"] = *email;
  common::Json document = {{"schemaVersion", 1},
                           {"source", "official_cli"},
                           {"completedAtMs", kNow - ageMs},
                           {"oauthAccount", account},
                           {"cachedUsageUtilization",
                            {{"accountUuid", std::string(fakeclaude::kAccountUuid)},
                             {"fetchedAtMs", kNow - ageMs - 50},
                             {"utilization", *common::parseJson(utilization)}}}};
  auto decoded = UsageReading::decode(document);
  // An EXPECT, because GoogleTest's ASSERT macros work only in functions that return void. On
  // failure the test goes on with an empty reading and its text comparison fails too.
  EXPECT_TRUE(decoded) << utilization;
  return decoded.value_or(UsageReading{});
}

// JSON for one window. The default reset is 2 h 13 min and 0.123 s after kNow, which is where the
// countdown in most tables comes from. The percent goes through Json so that it is written as a
// plain JSON number.
std::string window(double percent, const std::string& resetsAt = "2026-03-01T08:15:30.123Z") {
  return R"({"resets_at":")" + resetsAt + R"(","utilization":)" + common::Json(percent).dump() +
         "}";
}

// Shared base of the tests whose text may contain local times. The time zone belongs to the whole
// process, so it is set to UTC before a suite and put back to UTC after it, whatever zone the last
// row chose.
class UsageFormatTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { useZone("UTC"); }
  static void TearDownTestSuite() { useZone("UTC"); }
  // Changing TZ is not enough by itself; tzset makes the C library take the new value into use.
  static void useZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
};

const std::string kSampleTable =
    // session and weekly_all are the two windows again; the scoped limit adds the Opus week.
    "5 hours       ████████░░░░░░░░░░░░   38%  resets 2026-03-01 08:15 (in 2 h 14 min)\n"
    "7 days        ██░░░░░░░░░░░░░░░░░░   12%  resets 2026-03-05 00:00 (in 3 d 17 h)\n"
    "7 days, Opus  █░░░░░░░░░░░░░░░░░░░    4%  resets 2026-03-05 00:00 (in 3 d 17 h)\n"
    "\n"
    "sample.user@example.com · read 12 s ago\n";

// The rows name their fields, and C++ wants named fields in the order of declaration, so moving a
// member here means reordering the rows. Defaults cover what a row does not set.
struct TableCase {
  std::string name;
  std::string utilization;
  FormatStyle style;
  double ageMs = 12000;
  std::optional<std::string> email = "sample.user@example.com";
  const char* zone = "UTC";
  std::string table;
};

const TableCase kTableCases[] = {
    {.name = "sample_every_window_and_limit_in_english",
     .utilization = std::string(fakeclaude::kSanitizedUtilization),
     .style = {},
     .table = kSampleTable},
    {.name = "chinese_names_padded_by_display_width",
     .utilization = R"({"five_hour":)" + window(37.5) + R"(,"seven_day_oauth_apps":)" +
                    window(0.4, "2026-03-01T06:03:00Z") + "}",
     .style = {.language = Language::chinese},
     .email = std::nullopt,
     .table =
         "5 小时        ████████░░░░░░░░░░░░   38%  2026-03-01 08:15 重置（2 小时 14 分钟后）\n"
         "7 天（应用）  ░░░░░░░░░░░░░░░░░░░░    0%  2026-03-01 06:03 重置（1 分钟后）\n"
         "\n"
         "12 秒前读取\n"},
    {.name = "colour_by_level_and_percent_capped_at_100",
     .utilization = R"({"five_hour":)" + window(150) + R"(,"seven_day":)" + window(75) +
                    R"(,"seven_day_opus":)" + window(10) + "}",
     .style = {.colour = true},
     .table = "5 hours       \x1b[31m████████████████████  100%\x1b[0m  resets 2026-03-01 08:15 "
              "(in 2 h 14 min)\n"
              "7 days        \x1b[33m███████████████░░░░░   75%\x1b[0m  resets 2026-03-01 08:15 "
              "(in 2 h 14 min)\n"
              "7 days, Opus  \x1b[32m██░░░░░░░░░░░░░░░░░░   10%\x1b[0m  resets 2026-03-01 08:15 "
              "(in 2 h 14 min)\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
    {.name = "ascii_bar_outside_utf8_locales",
     .utilization = R"({"five_hour":)" + window(50) + "}",
     .style = {.unicode = false},
     .table = "5 hours  ##########----------   50%  resets 2026-03-01 08:15 (in 2 h 14 min)\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
    {.name = "local_time_in_the_users_zone",
     .utilization = R"({"five_hour":)" + window(50, "2026-03-01T10:15:30+02:00") + "}",
     .style = {.unicode = false},
     .zone = "CST-8",
     // Exactly 2 h 13 min ahead: whole minutes are not rounded up.
     .table = "5 hours  ##########----------   50%  resets 2026-03-01 16:15 (in 2 h 13 min)\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
    {.name = "passed_reset_and_stale_reading",
     .utilization = R"({"five_hour":)" + window(5, "2026-03-01T05:00:00Z") + "}",
     .style = {.unicode = false},
     .ageMs = 2 * 3600000.0,
     .table = "5 hours  #-------------------    5%  resets 2026-03-01 05:00 (due now)\n"
              "\n"
              "sample.user@example.com · read 2 h ago (stale)\n"},
    {.name = "utilization_1e20_is_full_and_high",
     .utilization = R"({"five_hour":)" + window(1e20) + "}",
     .style = {.colour = true, .unicode = false},
     .table = "5 hours  \x1b[31m####################  100%\x1b[0m  resets 2026-03-01 08:15 "
              "(in 2 h 14 min)\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
    {.name = "reading_before_1970_read_at_an_unknown_time",
     .utilization = R"({"five_hour":)" + window(5) + "}",
     .style = {.unicode = false},
     .ageMs = 1e300,
     .table = "5 hours  #-------------------    5%  resets 2026-03-01 08:15 (in 2 h 14 min)\n"
              "\n"
              "sample.user@example.com · read time unknown (stale)\n"},
    {.name = "reading_two_years_ahead_read_at_an_unknown_time",
     .utilization = R"({"five_hour":)" + window(5) + "}",
     .style = {.language = Language::chinese, .unicode = false},
     .ageMs = -2 * 365 * 24 * 60 * kMinute,
     .table = "5 小时  #-------------------    5%  2026-03-01 08:15 重置（2 小时 14 分钟后）\n"
              "\n"
              "sample.user@example.com · 读取时间未知（已过时）\n"},
    {.name = "resets_before_1970_and_beyond_a_year_read_unknown",
     .utilization = R"({"five_hour":)" + window(5, "1969-12-31T23:59:59Z") + R"(,"seven_day":)" +
                    window(5, "2028-03-01T00:00:00Z") + "}",
     .style = {.unicode = false},
     .table = "5 hours  #-------------------    5%  resets unknown\n"
              "7 days   #-------------------    5%  resets unknown\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
    {.name = "terminal_controls_in_the_address_replaced",
     .utilization = R"({"five_hour":)" + window(5) + "}",
     .style = {.unicode = false},
     .email = "\x1b]0;owned\x07\x1b[2J\u009b31m\x7f\u202eme@example.com",
     .table = "5 hours  #-------------------    5%  resets 2026-03-01 08:15 (in 2 h 14 min)\n"
              "\n"
              "\uFFFD]0;owned\uFFFD\uFFFD[2J\uFFFD31m\uFFFD\uFFFDme@example.com · read 12 s ago\n"},
    {.name = "reset_text_with_controls_replaced",
     .utilization = R"({"five_hour":{"resets_at":"soon\u001b[31m","utilization":1}})",
     .style = {.unicode = false},
     .table = "5 hours  --------------------    1%  resets soon\uFFFD[31m\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
    {.name = "reset_text_that_is_not_a_date_shown_as_written",
     .utilization = R"({"five_hour":{"resets_at":"soon","utilization":1}})",
     .style = {.unicode = false},
     .table = "5 hours  --------------------    1%  resets soon\n"
              "\n"
              "sample.user@example.com · read 12 s ago\n"},
};

// Takes WithParamInterface and not TestWithParam, because UsageFormatTest already derives from
// testing::Test and a second copy of that base would clash.
class UsageFormatTable : public UsageFormatTest, public testing::WithParamInterface<TableCase> {};

TEST_P(UsageFormatTable, PrintsTheRows) {
  const TableCase& row = GetParam();
  // Has to come before formatting, which reads the zone when it turns a reset into local time.
  // Each row sets its own zone, so one left by the row before has no effect.
  useZone(row.zone);
  EXPECT_EQ(formatTable(reading(row.utilization, row.ageMs, row.email), kNow, row.style),
            row.table);
}

INSTANTIATE_TEST_SUITE_P(All, UsageFormatTable, testing::ValuesIn(kTableCases),
                         testsupport::CaseName());

// Has neither style nor language, since formatStatusLine takes neither.
struct StatusLineCase {
  std::string name;
  std::string utilization;
  double ageMs = 12000;
  std::string line;
};

const StatusLineCase kStatusLineCases[] = {
    // The limits repeat the two windows, and add the Opus week the window shows too.
    {.name = "every_window_the_table_names",
     .utilization = std::string(fakeclaude::kSanitizedUtilization),
     .line = "5h 38% · 7d 12% · 7d Opus 4%"},
    {.name = "every_window_in_fixed_order",
     .utilization = R"({"seven_day_oauth_apps":)" + window(5) + R"(,"seven_day_sonnet":)" +
                    window(4) + R"(,"seven_day_opus":)" + window(3) + R"(,"seven_day":)" +
                    window(2) + R"(,"five_hour":)" + window(1) + "}",
     .line = "5h 1% · 7d 2% · 7d Opus 3% · 7d Sonnet 4% · 7d apps 5%"},
    {.name = "limits_alone_map_to_the_same_labels",
     .utilization = R"({"limits":[{"kind":"session","percent":12.5,"resets_at":"x"},)"
                    R"({"kind":"weekly_all","percent":40,"resets_at":"x"},)"
                    R"({"kind":"weekly_scoped","percent":3.4,"resets_at":"x",)"
                    R"("scope":{"model":{"display_name":"Sonnet"}}}]})",
     .line = "5h 13% · 7d 40% · 7d Sonnet 3%"},
    {.name = "rounded_half_up",
     .utilization = R"({"five_hour":)" + window(0.5) + R"(,"seven_day":)" + window(99.49) + "}",
     .line = "5h 1% · 7d 99%"},
    {.name = "over_100_shown_as_100",
     .utilization = R"({"five_hour":)" + window(150) + "}",
     .line = "5h 100%"},
    {.name = "utilization_1e20_shown_as_100",
     .utilization = R"({"five_hour":)" + window(1e20) + R"(,"seven_day":)" + window(12) + "}",
     .line = "5h 100% · 7d 12%"},
    {.name = "model_name_with_controls_replaced",
     .utilization = R"({"limits":[{"kind":"weekly_scoped","percent":3,"resets_at":"x",)"
                    R"("scope":{"model":{"display_name":"Op\u001b[2Jus\u202e"}}}]})",
     .line = "7d Op\uFFFD[2Jus\uFFFD 3%"},
    {.name = "reading_at_an_unknown_time_is_stale",
     .utilization = R"({"five_hour":)" + window(13) + "}",
     .ageMs = 1e300,
     .line = "5h 13% (stale)"},
    {.name = "ten_minutes_old_is_not_stale_yet",
     .utilization = R"({"five_hour":)" + window(13) + "}",
     .ageMs = 10 * kMinute,
     .line = "5h 13%"},
    {.name = "older_than_ten_minutes_is_stale",
     .utilization = R"({"five_hour":)" + window(13) + "}",
     .ageMs = 10 * kMinute + 1,
     .line = "5h 13% (stale)"},
};

class UsageFormatStatusLine : public UsageFormatTest,
                              public testing::WithParamInterface<StatusLineCase> {};

// The reading carries the default address, so an exact match also shows that the address stays out
// of the status line.
TEST_P(UsageFormatStatusLine, PrintsTheLine) {
  EXPECT_EQ(formatStatusLine(reading(GetParam().utilization, GetParam().ageMs), kNow),
            GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(All, UsageFormatStatusLine, testing::ValuesIn(kStatusLineCases),
                         testsupport::CaseName());

// A time span and its wording in both languages. The rows fill the fields by position, so their
// order matters.
struct DurationCase {
  std::string name;
  double ms;
  std::string english;
  std::string chinese;
};

const DurationCase kDurationCases[] = {
    {"past", -1, "due now", "即将重置"},
    // Rounded up: a countdown never reads as sooner than the reset.
    {"seconds", 20000, "in 1 min", "1 分钟后"},
    {"a_minute_and_a_second", kMinute + 1000, "in 2 min", "2 分钟后"},
    {"one_minute", kMinute, "in 1 min", "1 分钟后"},
    {"whole_hours", 120 * kMinute, "in 2 h", "2 小时后"},
    {"hours_and_minutes", 132 * kMinute + 59000, "in 2 h 13 min", "2 小时 13 分钟后"},
    {"one_day", 1440 * kMinute, "in 1 d", "1 天后"},
    {"days_and_hours", (3 * 1440 + 17 * 60 + 57) * kMinute, "in 3 d 17 h", "3 天 17 小时后"},
};

class UsageFormatDuration : public testing::TestWithParam<DurationCase> {};

// Calls timeUntil directly, without a reading or a time zone.
TEST_P(UsageFormatDuration, SaysHowLongInWords) {
  EXPECT_EQ(timeUntil(GetParam().ms, Language::english), GetParam().english);
  EXPECT_EQ(timeUntil(GetParam().ms, Language::chinese), GetParam().chinese);
}

INSTANTIATE_TEST_SUITE_P(All, UsageFormatDuration, testing::ValuesIn(kDurationCases),
                         testsupport::CaseName());

struct WaybarCase {
  std::string name;
  std::optional<std::string> utilization;  // absent: no reading
  double ageMs = 12000;
  Language language = Language::english;
  std::string forecast;  // given to the first row
  std::string json;
};

const WaybarCase kWaybarCases[] = {
    {.name = "no_reading_carries_the_reason",
     .json = R"({"class":"none","percentage":0,"text":"lumoGauge: waiting",)"
             R"("tooltip":"lumoGauge: waiting"})"},
    {.name = "highest_window_gives_class_and_percentage",
     .utilization = R"({"five_hour":)" + window(40) + R"(,"seven_day":)" +
                    window(84.5, "2026-03-05T00:00:00Z") + "}",
     .forecast = "at this pace: limit at 07:40, 35 min before it resets",
     .json = R"({"class":"high","percentage":85,"text":"5h 40% · 7d 85%",)"
             R"("tooltip":"5 hours: 40%, resets in 2 h 14 min\n)"
             R"(  at this pace: limit at 07:40, 35 min before it resets\n)"
             R"(7 days: 85%, resets in 3 d 17 h"})"},
    {.name = "stale_reading_says_so_in_chinese",
     .utilization = R"({"five_hour":)" + window(55) + "}",
     .ageMs = 11 * kMinute,
     .language = Language::chinese,
     .json = R"x({"class":"medium","percentage":55,"text":"5h 55% (stale)",)x"
             R"("tooltip":"5 小时：55%，2 小时 14 分钟后重置\n（已过时）"})"},
};

class WaybarFormat : public testing::TestWithParam<WaybarCase> {};

TEST_P(WaybarFormat, OneObjectForTheBar) {
  const WaybarCase& row = GetParam();
  std::optional<UsageReading> shown;
  std::vector<Row> rows;
  if (row.utilization) {
    shown = reading(*row.utilization, row.ageMs);
    rows = presentReading(*shown, kNow, row.language);
    if (!row.forecast.empty()) rows.front().forecast = row.forecast;
  }
  EXPECT_EQ(formatWaybar(shown ? &*shown : nullptr, rows, kNow, row.language, "lumoGauge: waiting"),
            row.json);
}

INSTANTIATE_TEST_SUITE_P(All, WaybarFormat, testing::ValuesIn(kWaybarCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace gauge
