#include "gauge/history/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <utility>

#include "common/paths.h"
#include "common/private_directory.h"
#include "common/unique_fd.h"

namespace gauge {

namespace {

constexpr std::string_view kRelativePath = ".local/state/lumoGauge/history.sqlite3";

// Each step takes the schema from the version before it to the next; index 0 makes
// version 1. A later version appends its step and never edits an earlier one.
constexpr const char* kMigrations[] = {
    "CREATE TABLE reading_meter ("
    " completed_at_ms INTEGER NOT NULL,"
    " account TEXT NOT NULL,"
    " meter TEXT NOT NULL,"
    " utilization REAL NOT NULL,"
    " resets_at_ms INTEGER,"
    " resets_at TEXT NOT NULL,"
    " PRIMARY KEY (account, meter, completed_at_ms)) WITHOUT ROWID;"
    "CREATE INDEX reading_meter_by_time ON reading_meter (completed_at_ms);",
    // Version 2: the app's alerts, so that a restart does not send one again.
    "CREATE TABLE sent_alert ("
    " account TEXT NOT NULL,"
    " meter TEXT NOT NULL,"
    " resets_at_ms INTEGER NOT NULL,"
    " alert TEXT NOT NULL,"
    " sent_at_ms INTEGER NOT NULL,"
    " PRIMARY KEY (account, meter, resets_at_ms, alert)) WITHOUT ROWID;",
};
static_assert(std::size(kMigrations) == kHistorySchemaVersion);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), 0, &statement_, nullptr) !=
        SQLITE_OK) {
      statement_ = nullptr;
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  bool ok() const { return statement_ != nullptr; }
  void bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void bind(int index, long long value) { sqlite3_bind_int64(statement_, index, value); }
  void bind(int index, double value) { sqlite3_bind_double(statement_, index, value); }
  void bindNull(int index) { sqlite3_bind_null(statement_, index); }
  int step() { return sqlite3_step(statement_); }
  void reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  long long integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_, column);
    return bytes ? reinterpret_cast<const char*>(bytes) : "";
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

long long wholeMs(double ms) {
  return std::llround(ms);
}

bool isCorruption(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

HistoryFailure failureOf(int code) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return HistoryFailure::busy;
  return HistoryFailure::notWritten;
}

int execute(sqlite3* db, std::string_view sql) {
  Statement statement(db, sql);
  if (!statement.ok()) return sqlite3_errcode(db);
  int code;
  while ((code = statement.step()) == SQLITE_ROW) {
  }
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Runs the migrations from the database's version up to this build's, in one write
// transaction so concurrent openers migrate once.
int migrate(sqlite3* db) {
  auto version = [&](int& out) {
    Statement read(db, "PRAGMA user_version");
    if (!read.ok()) return sqlite3_errcode(db);
    const int code = read.step();
    if (code != SQLITE_ROW) return code;
    out = static_cast<int>(read.integer(0));
    return SQLITE_OK;
  };
  int current = 0;
  if (int code = version(current); code != SQLITE_OK) return code;
  if (current == kHistorySchemaVersion) return SQLITE_OK;
  if (current > kHistorySchemaVersion) return SQLITE_CANTOPEN;
  if (int code = execute(db, "BEGIN IMMEDIATE"); code != SQLITE_OK) return code;
  int code = version(current);
  for (int next = current; code == SQLITE_OK && next < kHistorySchemaVersion; ++next) {
    code = sqlite3_exec(db, kMigrations[next], nullptr, nullptr, nullptr);
  }
  if (code == SQLITE_OK && current < kHistorySchemaVersion) {
    // PRAGMA takes no bound parameter; the value is this build's own constant.
    code = execute(db, "PRAGMA user_version = " + std::to_string(kHistorySchemaVersion));
  }
  if (code == SQLITE_OK) code = execute(db, "COMMIT");
  if (code != SQLITE_OK) execute(db, "ROLLBACK");
  return code;
}

// The file exists, 0600, before SQLite opens it, so the database never appears with the
// umask's mode; SQLite gives its -wal and -shm files the database's mode.
bool preparePrivateFile(const std::string& path, struct stat& identity) {
  common::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  if (::fstat(fd.get(), &identity) != 0 || !S_ISREG(identity.st_mode)) return false;
  return (identity.st_mode & 0777) == 0600 || ::fchmod(fd.get(), 0600) == 0;
}

struct Opened {
  sqlite3* db = nullptr;
  int code = SQLITE_OK;
  struct stat identity {};
};

// The log is emptied into the database once it holds this many pages (about 256 KiB).
constexpr int kCheckpointPages = 64;

// Every connection here is short-lived, and a fresh connection rebuilds the log's index
// without knowing what earlier ones had copied into the database: the log would never be
// reused, growing with every reading while each commit copied all of it again. So a commit
// that leaves it long copies it and truncates it to nothing, best effort (a reader of another
// process may keep it for now).
int truncateLongLog(void*, sqlite3* db, const char* schema, int pages) {
  if (pages >= kCheckpointPages) {
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

Opened openOnce(const std::string& path, int busyTimeoutMs) {
  Opened opened;
  if (!preparePrivateFile(path, opened.identity)) {
    opened.code = SQLITE_CANTOPEN;
    return opened;
  }
  opened.code = sqlite3_open_v2(path.c_str(), &opened.db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (opened.code != SQLITE_OK) return opened;
  sqlite3_busy_timeout(opened.db, busyTimeoutMs);
  // Most connections are a status line's, each the last to close: a checkpoint on every close
  // would cost it more than its write. The log is truncated as it grows instead.
  sqlite3_db_config(opened.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(opened.db, truncateLongLog, nullptr);
  opened.code = execute(opened.db, "PRAGMA journal_mode = WAL");
  if (opened.code == SQLITE_OK) opened.code = execute(opened.db, "PRAGMA synchronous = NORMAL");
  if (opened.code == SQLITE_OK) opened.code = migrate(opened.db);
  return opened;
}

// Moves a broken database aside, unless another process already has: the file at `path`
// must still be the one that was found broken.
void moveAside(const std::string& path, const struct stat& broken, double nowMs,
               const HistoryOptions& options) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0 || now.st_dev != broken.st_dev ||
      now.st_ino != broken.st_ino) {
    return;
  }
  const std::string aside = path + ".corrupt-" + std::to_string(wholeMs(nowMs));
  if (::rename(path.c_str(), aside.c_str()) != 0) return;
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  if (options.log) {
    options.log("history database " + path + " was unreadable; moved aside to " + aside +
                " and started anew");
  }
}

}  // namespace

std::string defaultHistoryPath() {
  return common::joinPath(common::homeDirectory(), kRelativePath);
}

std::string historyMeterKey(const Meter& meter) {
  std::string key(meterKey(meter.kind));
  if (meter.modelName) key += ":" + *meter.modelName;
  return key;
}

common::Result<HistoryStore, HistoryFailure> HistoryStore::open(const std::string& path,
                                                                HistoryOptions options,
                                                                double nowMs) {
  if (!common::openPrivateDirectory(common::parentPath(path))) {
    return common::fail(HistoryFailure::unavailable);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    Opened opened = openOnce(path, options.busyTimeoutMs);
    Database db(opened.db);
    if (opened.code == SQLITE_OK) return HistoryStore(std::move(db), path, std::move(options));
    if (!isCorruption(opened.code)) {
      return common::fail(failureOf(opened.code) == HistoryFailure::busy
                              ? HistoryFailure::busy
                              : HistoryFailure::unavailable);
    }
    db.reset();
    moveAside(path, opened.identity, nowMs, options);
  }
  return common::fail(HistoryFailure::unavailable);
}

common::Result<int, HistoryFailure> HistoryStore::record(const UsageReading& reading,
                                                         double nowMs) {
  sqlite3* db = db_.get();
  int code = execute(db, "BEGIN IMMEDIATE");
  int added = 0;
  if (code == SQLITE_OK) {
    Statement insert(db,
                     "INSERT OR IGNORE INTO reading_meter (completed_at_ms, account, meter,"
                     " utilization, resets_at_ms, resets_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    code = insert.ok() ? SQLITE_OK : sqlite3_errcode(db);
    auto add = [&](const Meter& meter) {
      if (code != SQLITE_OK) return;
      insert.bind(1, wholeMs(reading.completedAtMs));
      insert.bind(2, reading.accountUuid);
      insert.bind(3, historyMeterKey(meter));
      insert.bind(4, meter.percent);
      if (meter.resetsAtMs) {
        insert.bind(5, wholeMs(*meter.resetsAtMs));
      } else {
        insert.bindNull(5);
      }
      insert.bind(6, meter.resetsAt);
      code = insert.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      added += sqlite3_changes(db);
      insert.reset();
    };
    for (const Meter& meter : reading.windows) add(meter);
    for (const Meter& meter : reading.limits) add(meter);
  }
  for (const char* sql : {"DELETE FROM reading_meter WHERE completed_at_ms < ?1",
                          "DELETE FROM sent_alert WHERE sent_at_ms < ?1"}) {
    if (code != SQLITE_OK) break;
    Statement prune(db, sql);
    code = prune.ok() ? SQLITE_OK : sqlite3_errcode(db);
    if (code == SQLITE_OK) {
      prune.bind(1, wholeMs(nowMs - kHistoryRetentionMs));
      code = prune.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
  }
  if (code == SQLITE_OK) code = execute(db, "COMMIT");
  if (code == SQLITE_OK) return added;
  return common::fail(recover(code, nowMs));
}

HistoryFailure HistoryStore::recover(int code, double nowMs) {
  if (!sqlite3_get_autocommit(db_.get())) execute(db_.get(), "ROLLBACK");
  if (isCorruption(code)) {
    struct stat identity {};
    if (::stat(path_.c_str(), &identity) == 0) {
      db_.reset();
      moveAside(path_, identity, nowMs, options_);
      if (auto fresh = open(path_, options_, nowMs)) *this = std::move(*fresh);
    }
  }
  return failureOf(code);
}

common::Result<bool, HistoryFailure> HistoryStore::claimAlert(std::string_view accountUuid,
                                                              std::string_view meterKey,
                                                              double resetsAtMs,
                                                              std::string_view alert,
                                                              double nowMs) {
  if (!db_) return common::fail(HistoryFailure::unavailable);
  sqlite3* db = db_.get();
  // One statement is its own transaction: the primary key decides which claimant wins.
  Statement insert(db,
                   "INSERT OR IGNORE INTO sent_alert (account, meter, resets_at_ms, alert,"
                   " sent_at_ms) VALUES (?1, ?2, ?3, ?4, ?5)");
  int code = insert.ok() ? SQLITE_OK : sqlite3_errcode(db);
  if (code == SQLITE_OK) {
    insert.bind(1, accountUuid);
    insert.bind(2, meterKey);
    insert.bind(3, wholeMs(resetsAtMs));
    insert.bind(4, alert);
    insert.bind(5, wholeMs(nowMs));
    code = insert.step() == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
  }
  if (code == SQLITE_OK) return sqlite3_changes(db) > 0;
  return common::fail(recover(code, nowMs));
}

std::vector<SentAlert> HistoryStore::sentAlerts(std::string_view accountUuid,
                                                std::string_view meterKey) const {
  std::vector<SentAlert> out;
  if (!db_) return out;
  Statement query(db_.get(),
                  "SELECT resets_at_ms, alert, sent_at_ms FROM sent_alert"
                  " WHERE account = ?1 AND meter = ?2 ORDER BY resets_at_ms DESC, sent_at_ms");
  if (!query.ok()) return out;
  query.bind(1, accountUuid);
  query.bind(2, meterKey);
  while (query.step() == SQLITE_ROW) {
    out.push_back({.resetsAtMs = static_cast<double>(query.integer(0)),
                   .alert = query.text(1),
                   .sentAtMs = static_cast<double>(query.integer(2))});
  }
  return out;
}

std::vector<HistorySample> HistoryStore::samples(std::string_view accountUuid,
                                                 std::string_view meterKey, double sinceMs) const {
  std::vector<HistorySample> out;
  if (!db_) return out;
  Statement query(db_.get(),
                  "SELECT completed_at_ms, utilization, resets_at_ms FROM reading_meter"
                  " WHERE account = ?1 AND meter = ?2 AND completed_at_ms >= ?3"
                  " ORDER BY completed_at_ms");
  if (!query.ok()) return out;
  query.bind(1, accountUuid);
  query.bind(2, meterKey);
  query.bind(3, wholeMs(sinceMs));
  while (query.step() == SQLITE_ROW) {
    HistorySample sample{.completedAtMs = static_cast<double>(query.integer(0)),
                         .percent = query.real(1)};
    if (!query.isNull(2)) sample.resetsAtMs = static_cast<double>(query.integer(2));
    out.push_back(sample);
  }
  return out;
}

std::vector<std::string> HistoryStore::meterKeys(std::string_view accountUuid,
                                                 double sinceMs) const {
  std::vector<std::string> out;
  if (!db_) return out;
  Statement query(db_.get(),
                  // By time: the primary key would walk every row of the account.
                  "SELECT DISTINCT meter FROM reading_meter INDEXED BY reading_meter_by_time"
                  " WHERE account = ?1 AND completed_at_ms >= ?2 ORDER BY meter");
  if (!query.ok()) return out;
  query.bind(1, accountUuid);
  query.bind(2, wholeMs(sinceMs));
  while (query.step() == SQLITE_ROW) out.push_back(query.text(0));
  return out;
}

std::vector<HistorySample> HistoryStore::periodSamples(std::string_view accountUuid,
                                                       std::string_view meterKey, double resetsAtMs,
                                                       double untilMs, double spanMs) const {
  std::vector<HistorySample> out;
  if (!db_) return out;
  Statement query(db_.get(),
                  "SELECT completed_at_ms, utilization FROM reading_meter"
                  " WHERE account = ?1 AND meter = ?2 AND resets_at_ms = ?3"
                  " AND completed_at_ms BETWEEN ?4 AND ?5 ORDER BY completed_at_ms");
  if (!query.ok()) return out;
  query.bind(1, accountUuid);
  query.bind(2, meterKey);
  query.bind(3, wholeMs(resetsAtMs));
  query.bind(4, wholeMs(untilMs - spanMs));
  query.bind(5, wholeMs(untilMs));
  while (query.step() == SQLITE_ROW) {
    out.push_back({.completedAtMs = static_cast<double>(query.integer(0)),
                   .percent = query.real(1),
                   .resetsAtMs = resetsAtMs});
  }
  return out;
}

}  // namespace gauge
