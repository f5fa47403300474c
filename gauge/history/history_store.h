#pragma once
// The history of readings the client has seen, shared by the terminal and the app: one SQLite
// database in WAL mode, a row per meter of each new reading. Recording is best effort: a
// reading is shown whether or not its rows could be written.

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "gauge/client/usage_reading.h"

namespace gauge {

/// ~/.local/state/lumoGauge/history.sqlite3
std::string defaultHistoryPath();

/// Rows are kept this long after their reading.
inline constexpr double kHistoryRetentionMs = 400.0 * 24 * 3600 * 1000;

/// The schema version this build writes; older databases are migrated up to it on open.
inline constexpr int kHistorySchemaVersion = 2;

enum class HistoryFailure {
  unavailable,  // the directory or the database could not be opened or created
  busy,         // another writer held the lock longer than the store waits
  notWritten,   // the write failed (full disk, read-only file system, I/O error)
};

/// One meter of one reading, as stored.
struct HistorySample {
  double completedAtMs = 0;
  double percent = 0;
  std::optional<double> resetsAtMs;

  friend bool operator==(const HistorySample&, const HistorySample&) = default;
};

/// The key a meter is stored under: its document word, and a model-scoped limit's model
/// ("weekly_scoped:Opus").
std::string historyMeterKey(const Meter& meter);

/// An alert the app sent for one meter of an account in one period (the meter's reset time).
struct SentAlert {
  double resetsAtMs = 0;
  std::string alert;  // the app's own word for it: a threshold ("80"), "reset"
  double sentAtMs = 0;

  friend bool operator==(const SentAlert&, const SentAlert&) = default;
};

struct HistoryOptions {
  int busyTimeoutMs = 5;  // how long a writer waits for the lock before it gives up
  // Where the store reports that it moved a corrupt or unreadable database aside.
  std::function<void(std::string_view)> log;
};

class HistoryStore {
 public:
  /// Opens or creates the database at `path` (its directory 0700, the file 0600) and brings
  /// its schema to kHistorySchemaVersion. A file that is not a database or is corrupt is
  /// renamed to "<path>.corrupt-<ms>" once, with a line to options.log, and a new database
  /// is started in its place. One with a newer schema is left alone for the newer build
  /// (unavailable). Blocks on the file system and up to options.busyTimeoutMs on a lock.
  static common::Result<HistoryStore, HistoryFailure> open(const std::string& path,
                                                           HistoryOptions options, double nowMs);

  /// Records every meter of `reading` not yet recorded (by completedAtMs, account and meter)
  /// and drops rows older than kHistoryRetentionMs before `nowMs`, in one transaction.
  /// Returns how many rows were added (0 for a reading seen before). Corruption found here
  /// moves the database aside as open does; the rows of this reading are then lost.
  common::Result<int, HistoryFailure> record(const UsageReading& reading, double nowMs);

  /// The samples of one account's meter taken at or after `sinceMs`, oldest first.
  std::vector<HistorySample> samples(std::string_view accountUuid, std::string_view meterKey,
                                     double sinceMs) const;

  /// The meters one account has samples for at or after `sinceMs`, in key order.
  std::vector<std::string> meterKeys(std::string_view accountUuid, double sinceMs) const;

  /// The samples of one meter in a period: those taken within `spanMs` before the latest
  /// one that carry `resetsAtMs`, oldest first.
  std::vector<HistorySample> periodSamples(std::string_view accountUuid, std::string_view meterKey,
                                           double resetsAtMs, double untilMs, double spanMs) const;

  /// Takes `alert` of one account's meter in the period ending at `resetsAtMs` as sent at
  /// `nowMs`: true when this call recorded it, false when it was recorded before (by this
  /// process or another), so of two callers exactly one is told to send it. Sent alerts go
  /// with the readings after kHistoryRetentionMs.
  common::Result<bool, HistoryFailure> claimAlert(std::string_view accountUuid,
                                                  std::string_view meterKey, double resetsAtMs,
                                                  std::string_view alert, double nowMs);

  /// The alerts sent for one account's meter, the latest period first.
  std::vector<SentAlert> sentAlerts(std::string_view accountUuid, std::string_view meterKey) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  using Database = std::unique_ptr<sqlite3, Closer>;
  // After a failed write: rolls back, and moves a corrupt database aside for a new one.
  HistoryFailure recover(int code, double nowMs);
  HistoryStore(Database db, std::string path, HistoryOptions options)
      : db_(std::move(db)), path_(std::move(path)), options_(std::move(options)) {}
  Database db_;
  std::string path_;
  HistoryOptions options_;
};

}  // namespace gauge
