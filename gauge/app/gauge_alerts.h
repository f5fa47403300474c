#pragma once
// Alerts as a window nears its limit: a notification when it reaches each threshold, once per
// period (the window's reset time), and once when a window that passed the upper threshold
// has reset. What was sent is remembered in the history database, so that a restart sends
// nothing again; a stale reading, or one whose reset time has come, sends nothing.

#include <QDBusConnection>
#include <QObject>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gauge/app/alert_settings.h"
#include "gauge/app/desktop_notifications.h"
#include "gauge/app/gauge_settings.h"
#include "gauge/history/history_store.h"
#include "gauge/presentation/reading_presentation.h"

namespace gauge {

class GaugeModel;

/// One notification a reading calls for.
struct DueAlert {
  enum class Kind { threshold, reset };
  Kind kind = Kind::threshold;
  int threshold = 0;     // the highest threshold reached; for a reset, the upper one passed
  bool upper = false;    // that threshold is the upper one
  Row row;               // the window as every view shows it now
  std::string meterKey;  // the window's key in the sent alerts ("five_hour")

  friend bool operator==(const DueAlert&, const DueAlert&) = default;
};

/// The key a window's alerts are remembered under: the window a meter measures, so that the
/// 5-hour window and the "session" limit repeating it share their alerts.
std::string alertMeterKey(const Meter& meter);

/// Which alerts were sent: in the history database, and in memory for the alerts whose
/// record could not be written (they are not sent twice while the process runs).
class AlertBook {
 public:
  /// `historyPath` empty: remembered in memory only. Opens nothing yet.
  explicit AlertBook(std::string historyPath, HistoryOptions options = {});

  /// The alerts `settings` call for in `reading` at `nowMs` that were not sent before, each
  /// taken as sent. At most one per window: a reading past both thresholds at once gives the
  /// upper one. Blocks on the file system: call it on a worker.
  std::vector<DueAlert> due(const UsageReading& reading, const AlertSettings& settings,
                            double nowMs, Language language);

 private:
  // True when this call took the alert as sent.
  bool claim(const std::string& account, const std::string& meter, double resetsAtMs,
             const std::string& alert, double nowMs);
  // The latest earlier period of `meter` in which an alert at or above `percent` was sent.
  std::optional<double> passedBefore(const std::string& account, const std::string& meter,
                                     double resetsAtMs, int percent, double nowMs);
  HistoryStore* store(double nowMs);

  std::string historyPath_;
  HistoryOptions options_;
  std::optional<HistoryStore> store_;
  using Key = std::tuple<std::string, std::string, long long, std::string>;
  std::set<Key> sent_;  // this process's claims
};

/// The alerts' text: the window, its percentage and its reset, in the loaded language.
Notification alertNotification(const DueAlert& alert, double nowMs);

/// Runs tasks one after another, in the order posted, on a thread that exists only while there
/// are tasks: at rest the application has no thread more for its alerts.
class SerialWorker {
 public:
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  /// Runs every task posted, then ends the thread.
  ~SerialWorker();

  /// Any thread; never waits for a task.
  void post(std::function<void()> task);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  std::jthread thread_;
};

class GaugeAlerts : public QObject {
  Q_OBJECT
  Q_PROPERTY(int firstPercent READ firstPercent WRITE setFirstPercent NOTIFY settingsChanged)
  Q_PROPERTY(int secondPercent READ secondPercent WRITE setSecondPercent NOTIFY settingsChanged)
  Q_PROPERTY(bool afterReset READ afterReset WRITE setAfterReset NOTIFY settingsChanged)
  Q_PROPERTY(int lowestPercent READ lowestPercent CONSTANT)
  Q_PROPERTY(int highestPercent READ highestPercent CONSTANT)

 public:
  struct Services {
    QDBusConnection bus;
    std::string historyPath;  // where sent alerts are remembered; empty: in memory only
    std::function<double()> nowMs;
    Language language = Language::chinese;
  };

  /// Checks every reading `model` shows from here on (`model` may go first: the checks run on
  /// copies). Reads the settings now; the checks and every write (sent alerts, settings) run
  /// on a worker thread of its own. GUI thread.
  GaugeAlerts(const GaugeModel& model, GaugeSettings settings, Services services,
              QObject* parent = nullptr);
  /// Waits for the worker's checks and writes still to run.
  ~GaugeAlerts() override = default;

  int firstPercent() const { return settings_.firstPercent; }
  int secondPercent() const { return settings_.secondPercent; }
  bool afterReset() const { return settings_.afterReset; }
  int lowestPercent() const { return kLowestAlertPercent; }
  int highestPercent() const { return kHighestAlertPercent; }
  void setFirstPercent(int percent);
  void setSecondPercent(int percent);
  void setAfterReset(bool on);

 signals:
  void settingsChanged();
  /// A click on one of the alerts: the window should come to the front, vouched by `token`.
  void windowRequested(const QString& token);
  /// A reading's check ended and its alerts, if any, were handed to the service.
  void checked();

 private:
  void check();
  void store(const AlertSettings& settings);

  const GaugeModel& model_;
  GaugeSettings file_;
  AlertSettings settings_;
  Services services_;
  DesktopNotifications notifications_;
  AlertBook book_;       // the worker's alone
  SerialWorker worker_;  // last: its tasks end before the members they use go
};

}  // namespace gauge
