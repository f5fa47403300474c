// The history database on a real file system: modes, dedupe, retention, the period query,
// a corrupt file moved aside, writers in several processes, and a write that cannot land.

#include "gauge/history/history_store.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace gauge {
namespace {

constexpr double kNow = 1797692400000;  // 2026-12-19T15:00:00Z
constexpr double kOneMinute = 60'000;
constexpr double kOneDay = 24 * 60 * kOneMinute;
constexpr double kReset = kNow + 90 * kOneMinute;

UsageReading reading(double completedAtMs, double fivePercent, std::string account = "acc-1") {
  UsageReading r;
  r.accountUuid = std::move(account);
  r.completedAtMs = completedAtMs;
  r.windows = {
      {.kind = MeterKind::fiveHour, .percent = fivePercent, .resetsAt = "r5", .resetsAtMs = kReset},
      {.kind = MeterKind::sevenDay,
       .percent = 20,
       .resetsAt = "r7",
       .resetsAtMs = kReset + kOneDay},
  };
  r.limits = {{.kind = MeterKind::weeklyScoped,
               .percent = 3,
               .resetsAt = "not a time",
               .modelName = "Opus"}};
  return r;
}

int added(const common::Result<int, HistoryFailure>& recorded) {
  return recorded ? *recorded : -1;
}

// 1 when the call claimed the alert, 0 when it was claimed before, -1 on failure.
int claimed(const common::Result<bool, HistoryFailure>& claim) {
  return claim ? static_cast<int>(*claim) : -1;
}

class HistoryStoreTest : public testing::Test {
 protected:
  common::Result<HistoryStore, HistoryFailure> open(int busyTimeoutMs = 5) {
    return HistoryStore::open(
        path_,
        {.busyTimeoutMs = busyTimeoutMs,
         .log = [this](std::string_view line) { logged_.emplace_back(line); }},
        kNow);
  }

  testsupport::TempDir dir_;
  std::string path_ = dir_ / "state/lumoGauge/history.sqlite3";
  std::vector<std::string> logged_;
};

TEST_F(HistoryStoreTest, CreatedPrivateInWalModeWithItsSchemaVersion) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->record(reading(kNow, 10), kNow));
  EXPECT_EQ(testsupport::permissions(dir_ / "state/lumoGauge"), 0700);
  EXPECT_EQ(testsupport::permissions(path_), 0600);
  EXPECT_EQ(testsupport::permissions(path_ + "-wal"), 0600);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto pragma = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(pragma("PRAGMA user_version"), std::to_string(kHistorySchemaVersion));
  sqlite3_close(db);
}

TEST_F(HistoryStoreTest, AReadingSeenTwiceIsRecordedOnce) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(added(store->record(reading(kNow, 10), kNow)), 3);
  EXPECT_EQ(added(store->record(reading(kNow, 10), kNow)), 0);
  auto again = open();  // another process seeing the same response
  ASSERT_TRUE(again);
  EXPECT_EQ(added(again->record(reading(kNow, 10), kNow)), 0);
  // Another account's reading at the same instant is its own.
  EXPECT_EQ(added(again->record(reading(kNow, 10, "acc-2"), kNow)), 3);

  EXPECT_EQ(
      store->samples("acc-1", "five_hour", 0),
      (std::vector<HistorySample>{{.completedAtMs = kNow, .percent = 10, .resetsAtMs = kReset}}));
  EXPECT_EQ(store->meterKeys("acc-1", 0),
            (std::vector<std::string>{"five_hour", "seven_day", "weekly_scoped:Opus"}));
  auto scoped = store->samples("acc-1", "weekly_scoped:Opus", 0);
  ASSERT_EQ(scoped.size(), 1u);
  EXPECT_FALSE(scoped[0].resetsAtMs);
}

// Each status line opens the history afresh, records one reading and closes. The log must be
// emptied as it goes: were it never reused, it would grow with every reading and every open
// would read all of it.
TEST_F(HistoryStoreTest, ALogWrittenByManyShortConnectionsStaysSmall) {
  for (int i = 0; i < 400; ++i) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_EQ(added(store->record(reading(kNow - i * kOneMinute, i % 100), kNow)), 3);
  }
  struct stat log {};
  ASSERT_EQ(::stat((path_ + "-wal").c_str(), &log), 0);
  EXPECT_LE(log.st_size, 512 * 1024) << "400 readings write about 9 MB of log";
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->samples("acc-1", "five_hour", 0).size(), 400u);
}

TEST_F(HistoryStoreTest, RowsOlderThanTheRetentionGo) {
  auto store = open();
  ASSERT_TRUE(store);
  const double old = kNow - kHistoryRetentionMs;
  ASSERT_TRUE(store->record(reading(old - kOneMinute, 1), old - kOneMinute));
  ASSERT_TRUE(store->record(reading(old, 2), old));
  ASSERT_TRUE(store->record(reading(kNow, 3), kNow));
  const auto kept = store->samples("acc-1", "five_hour", 0);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].completedAtMs, old);  // exactly 400 days old stays
  EXPECT_EQ(kept[1].completedAtMs, kNow);
}

TEST_F(HistoryStoreTest, PeriodSamplesKeepTheResetTimeAndTheSpan) {
  auto store = open();
  ASSERT_TRUE(store);
  UsageReading before = reading(kNow - 30 * kOneMinute, 90);
  before.windows[0].resetsAtMs = kNow - 20 * kOneMinute;  // the previous period
  ASSERT_TRUE(store->record(before, kNow));
  ASSERT_TRUE(store->record(reading(kNow - 70 * kOneMinute, 1), kNow));  // beyond the span
  ASSERT_TRUE(store->record(reading(kNow - 10 * kOneMinute, 5), kNow));
  ASSERT_TRUE(store->record(reading(kNow, 8), kNow));
  const auto period = store->periodSamples("acc-1", "five_hour", kReset, kNow, 60 * kOneMinute);
  ASSERT_EQ(period.size(), 2u);
  EXPECT_EQ(period[0].percent, 5);
  EXPECT_EQ(period[1].percent, 8);
}

TEST_F(HistoryStoreTest, ACorruptDatabaseIsMovedAsideOnceAndANewOneStarted) {
  ASSERT_TRUE(open());
  ::unlink((path_ + "-wal").c_str());
  ::unlink((path_ + "-shm").c_str());
  testsupport::writeOwnFile(path_, std::string(8192, 'x'));
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(added(store->record(reading(kNow, 10), kNow)), 3);
  ASSERT_EQ(logged_.size(), 1u);
  const std::string aside =
      "history.sqlite3.corrupt-" + std::to_string(static_cast<long long>(kNow));
  EXPECT_NE(logged_[0].find(aside), std::string::npos) << logged_[0];
  EXPECT_EQ(testsupport::readFile(dir_ / "state/lumoGauge/" + aside), std::string(8192, 'x'));

  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_EQ(logged_.size(), 1u) << "the new database is not moved again";
  EXPECT_EQ(again->samples("acc-1", "five_hour", 0).size(), 1u);
}

TEST_F(HistoryStoreTest, ANewerSchemaIsLeftForTheBuildThatWroteIt) {
  ASSERT_TRUE(open());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto store = open();
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), HistoryFailure::unavailable);
  EXPECT_TRUE(logged_.empty());
  EXPECT_TRUE(testsupport::exists(path_));
}

// A database the first build wrote: its readings stay, and the sent alerts' table is added.
TEST_F(HistoryStoreTest, AVersionOneDatabaseIsMigratedKeepingItsReadings) {
  ASSERT_TRUE(open());
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path_ + suffix).c_str());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE reading_meter (completed_at_ms INTEGER NOT NULL,"
                         " account TEXT NOT NULL, meter TEXT NOT NULL, utilization REAL NOT NULL,"
                         " resets_at_ms INTEGER, resets_at TEXT NOT NULL,"
                         " PRIMARY KEY (account, meter, completed_at_ms)) WITHOUT ROWID;"
                         "CREATE INDEX reading_meter_by_time ON reading_meter (completed_at_ms);"
                         "INSERT INTO reading_meter VALUES (1797692340000, 'acc-1', 'five_hour',"
                         " 42.5, 1797697800000, 'r5');"
                         "PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto store = open();
  ASSERT_TRUE(store);
  const auto kept = store->samples("acc-1", "five_hour", 0);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(
      kept[0],
      (HistorySample{.completedAtMs = kNow - kOneMinute, .percent = 42.5, .resetsAtMs = kReset}));
  EXPECT_EQ(claimed(store->claimAlert("acc-1", "five_hour", kReset, "80", kNow)), 1);
  EXPECT_EQ(added(store->record(reading(kNow, 50), kNow)), 3);
  EXPECT_TRUE(logged_.empty()) << logged_.front();
}

// Claimed once per account, meter, period and alert, also across connections; kept as long
// as the readings.
TEST_F(HistoryStoreTest, AnAlertIsClaimedOncePerPeriod) {
  auto store = open();
  auto other = open();
  ASSERT_TRUE(store && other);
  EXPECT_EQ(claimed(store->claimAlert("acc-1", "five_hour", kReset, "80", kNow)), 1);
  EXPECT_EQ(claimed(other->claimAlert("acc-1", "five_hour", kReset, "80", kNow + 1)), 0);
  EXPECT_EQ(claimed(store->claimAlert("acc-1", "five_hour", kReset, "95", kNow + 2)), 1);
  EXPECT_EQ(claimed(store->claimAlert("acc-1", "five_hour", kReset + kOneDay, "80", kNow + 3)), 1);
  EXPECT_EQ(claimed(store->claimAlert("acc-2", "five_hour", kReset, "80", kNow + 4)), 1);
  EXPECT_EQ(claimed(store->claimAlert("acc-1", "seven_day", kReset, "80", kNow + 5)), 1);
  EXPECT_EQ(other->sentAlerts("acc-1", "five_hour"),
            (std::vector<SentAlert>{
                {.resetsAtMs = kReset + kOneDay, .alert = "80", .sentAtMs = kNow + 3},
                {.resetsAtMs = kReset, .alert = "80", .sentAtMs = kNow},
                {.resetsAtMs = kReset, .alert = "95", .sentAtMs = kNow + 2},
            }));

  const double later = kNow + 3 + kHistoryRetentionMs;  // the alert sent at kNow + 3 stays
  ASSERT_TRUE(store->record(reading(later, 10), later));
  const auto left = store->sentAlerts("acc-1", "five_hour");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].sentAtMs, kNow + 3);
}

// Forks `count` children that each run `body` and returns how many exited 0.
template <typename Body>
int inChildren(int count, Body body) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body(i) ? 0 : 1);
    children.push_back(pid);
  }
  int succeeded = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return succeeded;
}

TEST_F(HistoryStoreTest, WritersInSeveralProcessesLoseNothing) {
  ASSERT_TRUE(open());  // schema in place, as after the first run
  constexpr int kWriters = 6, kEach = 40;
  const int succeeded = inChildren(kWriters, [&](int writer) {
    auto store = HistoryStore::open(path_, {.busyTimeoutMs = 2000}, kNow);
    if (!store) return false;
    for (int i = 0; i < kEach; ++i) {
      const double at = kNow - (writer * kEach + i) * 1000.0;
      if (!store->record(reading(at, i), kNow)) return false;
    }
    return true;
  });
  EXPECT_EQ(succeeded, kWriters);
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->samples("acc-1", "five_hour", 0).size(), std::size_t{kWriters * kEach});
}

TEST_F(HistoryStoreTest, AWriterThatCannotWaitGivesUpBusy) {
  auto store = open(0);
  ASSERT_TRUE(store);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto recorded = store->record(reading(kNow, 10), kNow);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error(), HistoryFailure::busy);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(added(store->record(reading(kNow, 10), kNow)), 3);
}

// A file-size limit in a child stands in for a full disk: the write fails, the store says
// so and the process goes on.
TEST_F(HistoryStoreTest, AFullDiskLosesTheRowsNotTheProcess) {
  ASSERT_TRUE(open());
  const int succeeded = inChildren(1, [&](int) {
    auto store = HistoryStore::open(path_, {.busyTimeoutMs = 100}, kNow);
    if (!store) return false;
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{.rlim_cur = 64 * 1024, .rlim_max = RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool failedWrite = false;
    for (int i = 0; i < 5000 && !failedWrite; ++i) {
      auto recorded = store->record(reading(kNow - i * 1000.0, i % 100), kNow);
      failedWrite = !recorded && recorded.error() == HistoryFailure::notWritten;
    }
    return failedWrite;
  });
  EXPECT_EQ(succeeded, 1);
  auto store = open();
  ASSERT_TRUE(store) << "the database survives the failed write";
  EXPECT_TRUE(logged_.empty());
}

}  // namespace
}  // namespace gauge
