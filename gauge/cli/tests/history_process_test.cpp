// lumogauge keeps its readings and forecasts from them: the built binary as the run user,
// against the real helper, with a history planted before it runs.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/wall_clock.h"
#include "gauge/client/tests/helper_daemon.h"
#include "gauge/history/history_store.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using gaugetest::DaemonSettings;
using gaugetest::HelperDaemon;

constexpr double kMinuteMs = 60'000;

std::string rfc3339(double epochMs) {
  const auto seconds = static_cast<std::time_t>(epochMs / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

class HistoryProcess : public testing::Test {
 protected:
  HistoryProcess()
      : resetMs_(std::floor(common::wallClockMs() / 1000) * 1000 + 90 * kMinuteMs),
        helper_(DaemonSettings{.report = R"({"rate_limits":{"five_hour":{"resets_at":")" +
                                         rfc3339(resetMs_) +
                                         R"(","utilization":60}},"rate_limits_available":true})"}) {
  }

  std::string history() const { return helper_.home() + "/.local/state/lumoGauge/history.sqlite3"; }

  // Earlier readings of this period, as lumogauge would have recorded them, then the
  // directory and files handed to the user lumogauge runs as.
  void plantHistory(std::initializer_list<std::pair<double, double>> minutesAgoAndPercent) {
    const double now = common::wallClockMs();
    {
      auto store = gauge::HistoryStore::open(history(), {}, now);
      ASSERT_TRUE(store);
      for (auto [minutesAgo, percent] : minutesAgoAndPercent) {
        gauge::UsageReading earlier;
        earlier.accountUuid = std::string(fakeclaude::kAccountUuid);
        earlier.completedAtMs = now - minutesAgo * kMinuteMs;
        earlier.windows = {{.kind = gauge::MeterKind::fiveHour,
                            .percent = percent,
                            .resetsAt = rfc3339(resetMs_),
                            .resetsAtMs = resetMs_}};
        ASSERT_TRUE(store->record(earlier, now));
      }
    }
    for (const char* relative : {"/.local", "/.local/state", "/.local/state/lumoGauge"}) {
      testsupport::giveToRunUser(helper_.home() + relative);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (testsupport::exists(history() + suffix)) testsupport::giveToRunUser(history() + suffix);
    }
  }

  // The five-hour rows in the database, read as the test's own user without taking it over.
  int recordedReadings() const {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(history().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* query = nullptr;
      sqlite3_prepare_v2(db, "SELECT count(*) FROM reading_meter WHERE meter = 'five_hour'", -1,
                         &query, nullptr);
      if (sqlite3_step(query) == SQLITE_ROW) count = sqlite3_column_int(query, 0);
      sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return count;
  }

  struct Finished {
    int status = -1;
    std::string out;
    std::string err;
  };

  Finished lumogauge(std::vector<std::string> arguments) {
    const std::string tag = std::to_string(runs_++);
    testsupport::Process::Streams streams;
    streams.stdoutPath = helper_.path("out" + tag);
    streams.stderrPath = helper_.path("err" + tag);
    arguments.insert(arguments.begin(), LUMOGAUGE);
    Finished run;
    run.status =
        testsupport::runToCompletion(arguments, helper_.clientEnvironment(), streams, true, 60s);
    run.out = testsupport::readFile(streams.stdoutPath).value_or("");
    run.err = testsupport::readFile(streams.stderrPath).value_or("");
    return run;
  }

  double resetMs_;
  HelperDaemon helper_;
  int runs_ = 0;
};

TEST_F(HistoryProcess, TheTableRecordsItsReadingAndForecastsUnderTheRow) {
  plantHistory({{20, 40}, {10, 50}});
  Finished table = lumogauge({});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.err, "");
  // 1% a minute from 60%: the limit about 40 minutes from now, 50 before the reset.
  const auto row = table.out.find("5 hours  ");
  const auto forecast = table.out.find("\n         at this pace: limit at ");
  ASSERT_EQ(row, 0u) << table.out;
  ASSERT_NE(forecast, std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\n'), forecast) << "the forecast is the row's next line";
  EXPECT_NE(table.out.find(" min before it resets\n", forecast), std::string::npos) << table.out;

  EXPECT_EQ(recordedReadings(), 3);

  // The waybar object carries the same forecast in its tooltip; the reading is not recorded
  // again.
  Finished bar = lumogauge({"statusline", "--format", "waybar"});
  ASSERT_EQ(bar.status, 0) << bar.err;
  auto object = common::parseJson(bar.out);
  ASSERT_TRUE(object) << bar.out;
  EXPECT_EQ(object->value("text", ""), "5h 60%");
  EXPECT_EQ(object->value("class", ""), "medium");
  EXPECT_EQ(object->value("percentage", -1), 60);
  const std::string line =
      table.out.substr(forecast + 10, table.out.find('\n', forecast + 1) - forecast - 10);
  EXPECT_NE(object->value("tooltip", "").find(line), std::string::npos)
      << object->value("tooltip", "") << " / " << line;
  EXPECT_EQ(recordedReadings(), 3);

  Finished history = lumogauge({"history", "--window", "5h", "--since", "1h", "--csv"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 4) << history.out;
  EXPECT_NE(history.out.find(",\"five_hour\",60.0,"), std::string::npos) << history.out;
}

TEST_F(HistoryProcess, ACorruptHistoryIsMovedAsideAndTheReadingStillShown) {
  testsupport::makeDirectories(helper_.home() + "/.local/state/lumoGauge");
  testsupport::writeFile(history(), std::string(4096, '\x7f'));
  Finished table = lumogauge({});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(table.out.starts_with("5 hours  ")) << table.out;
  EXPECT_NE(table.err.find("moved aside"), std::string::npos) << table.err;
  std::size_t aside = 0;
  for (const std::string& name : testsupport::entries(helper_.home() + "/.local/state/lumoGauge")) {
    aside += name.starts_with("history.sqlite3.corrupt-");
  }
  EXPECT_EQ(aside, 1u);

  Finished again = lumogauge({"statusline"});
  EXPECT_EQ(again.out, "5h 60%\n");
  EXPECT_EQ(again.err, "") << "the new database is sound";
}

}  // namespace
