#pragma once
// The application's one model: the mailbox in use, the last reading and the last failure, and
// everything the window and the tray show of them, as properties. Every look at the mailbox
// and every request runs on a worker thread, since the file system may block for seconds;
// results come back queued to the model's (the GUI) thread, each with the mailbox it was
// asked of, and only the current mailbox's are shown.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gauge/app/gauge_settings.h"
#include "gauge/app/gauge_text.h"
#include "gauge/app/installer_launcher.h"
#include "gauge/app/reading_source.h"
#include "gauge/app/usage_chart_model.h"
#include "gauge/history/forecast.h"

namespace gauge {

/// How this application opens the history: waiting `lockWaitMs` for a writer's lock, and
/// logging a database moved aside as an event.
HistoryOptions appHistoryOptions(int lockWaitMs);

class GaugeModel : public QObject {
  Q_OBJECT
  // Every property changes with `changed`: the view re-reads them all, which is cheap here.
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasReading READ hasReading NOTIFY changed)
  Q_PROPERTY(QVariantList gauges READ gauges NOTIFY changed)
  Q_PROPERTY(QString account READ account NOTIFY changed)
  Q_PROPERTY(QString taken READ taken NOTIFY changed)
  Q_PROPERTY(bool stale READ stale NOTIFY changed)
  Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY changed)
  Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY changed)
  Q_PROPERTY(QString failureNextStep READ failureNextStep NOTIFY changed)
  Q_PROPERTY(bool offersInstaller READ offersInstaller NOTIFY changed)
  Q_PROPERTY(QString installerProblem READ installerProblem NOTIFY changed)
  Q_PROPERTY(int trayPercent READ trayPercent NOTIFY changed)
  Q_PROPERTY(QString trayLevel READ trayLevel NOTIFY changed)
  Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
  Q_PROPERTY(gauge::UsageChartModel* chart READ chart CONSTANT)

 public:
  /// Automatic refreshes come this often while the application runs.
  static constexpr std::chrono::minutes kRefreshInterval{5};

  struct Services {
    std::shared_ptr<ReadingSource> source;
    std::shared_ptr<InstallerLauncher> installer;
    std::function<double()> nowMs;  // wall clock, milliseconds since the epoch
    std::string defaultMailbox;     // used until a mailbox is handed over
    Language language = Language::chinese;
    std::string historyPath;  // the history database; empty: readings are not kept
  };

  GaugeModel(GaugeSettings settings, Services services, QObject* parent = nullptr);
  /// Stops every running request and waits for its worker.
  ~GaugeModel() override;

  /// Starts the refresh timer and looks, on the worker, at what the mailbox holds now (shown
  /// when it arrives, with readingFinished); asks the helper nothing yet.
  void start();
  /// The installer's hand-over: stores `mailbox` and asks for a reading at once. Another
  /// mailbox than the current one clears what was shown, stops the request still running for
  /// the old one (whose answer, if it comes, is dropped) and looks at the new one first.
  void openMailbox(const std::string& mailbox);
  /// An automatic refresh: the client asks only when the last reading is older than a minute.
  Q_INVOKABLE void refreshAutomatically();
  /// Asks for a reading now, whatever the age of the last one (the refresh button).
  Q_INVOKABLE void refresh();
  /// Opens the installer; on failure says so in installerProblem.
  Q_INVOKABLE void openInstaller();
  /// Re-reads the clock for countdowns and ages.
  void tick();

  /// The stored mailbox, else the default one.
  std::string mailbox() const;
  bool busy() const { return current_.has_value(); }
  bool hasReading() const { return reading_.has_value(); }
  const std::optional<UsageReading>& reading() const { return reading_; }
  QVariantList gauges() const;
  QString account() const;
  QString taken() const;
  bool stale() const;
  bool hasFailure() const { return failure_.has_value(); }
  const std::optional<ClientFailure>& failure() const { return failure_; }
  QString failureTitle() const;
  QString failureNextStep() const;
  bool offersInstaller() const;
  QString installerProblem() const { return installerProblem_; }
  /// The 5-hour row's percentage, else the first row's; -1 without a reading.
  int trayPercent() const;
  /// The tray's colour: that row's level (levelName), "stale" when the reading is old or the
  /// last attempt failed, "none" without a reading.
  QString trayLevel() const;
  QString tooltip() const;
  /// The window's charts of the shown reading's history.
  UsageChartModel* chart() { return &chart_; }

 signals:
  void changed();
  /// A look or a request of the current mailbox ended and its outcome is shown.
  void readingFinished();
  /// A reading of the current mailbox is shown (again, when it is the one shown before).
  void readingShown();
  /// An outcome for a mailbox that is no longer the current one was dropped unshown.
  void answerDropped();

 private:
  // One worker's errand: optionally a look at what the mailbox holds, then optionally a
  // request; each outcome is posted back with the ticket and the mailbox.
  struct Job {
    std::uint64_t ticket = 0;
    std::string mailbox;
    std::jthread worker;
  };

  // look: what the mailbox held, a request follows; lastLook: the same, the errand's end;
  // answer: the outcome of the request, the errand's end.
  enum class Outcome { look, lastLook, answer };

  void request(Refresh kind);
  void run(bool look, std::optional<Refresh> kind);
  void arrived(std::uint64_t ticket, const std::string& mailbox, const ReadingResult& result,
               const ForecastPeriods& periods, Outcome outcome);
  void retire(std::uint64_t ticket);
  void show(const ReadingResult& result, const ForecastPeriods& periods);
  std::optional<Row> trayRow() const;
  std::vector<Row> rows(double nowMs) const;  // the reading's, with their forecasts
  FailureText failureText() const;

  GaugeSettings settings_;
  Services services_;
  std::optional<UsageReading> reading_;
  ForecastPeriods periods_;  // what the shown reading's forecasts need, read with it
  std::optional<ClientFailure> failure_;
  QString installerProblem_;
  // A request asked for while one runs, made when it ends; explicit wins over automatic.
  std::optional<Refresh> queued_;
  QTimer refreshTimer_;
  QTimer tickTimer_;
  std::uint64_t lastTicket_ = 0;
  std::optional<Job> current_;  // the job of the current mailbox
  std::vector<Job> abandoned_;  // stopped jobs of earlier mailboxes, joined as they end
  UsageChartModel chart_;
};

}  // namespace gauge
