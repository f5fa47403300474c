#include "gauge/app/gauge_model.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <cstdio>

namespace gauge {
namespace {

// Countdowns are shown to the minute.
constexpr std::chrono::seconds kTickInterval{20};

// One line per event on standard error, which the session's journal keeps; never anything
// of the reading itself.
void logEvent(const std::string& line) {
  std::fprintf(stderr, "lumogauge-app: %s\n", line.c_str());
}

// The helper's code, or the kind of failure the client saw.
std::string failureWords(const ClientFailure& failure) {
  using Kind = ClientFailure::Kind;
  switch (failure.kind) {
    case Kind::helperFailed:
      return "code=" + failure.code;
    case Kind::noAnswer:
      return "kind=no_answer";
    case Kind::notInstalled:
      return "kind=not_installed";
    case Kind::mailboxNotPrivate:
      return "kind=mailbox_not_private";
    case Kind::requestFailed:
      return "kind=request_failed";
    case Kind::invalidResponse:
      return "kind=invalid_response";
    case Kind::noReading:
      return "kind=no_reading";
    case Kind::cancelled:
      return "kind=cancelled";
  }
  return "kind=unknown";
}

// The history is shared with every lumogauge; the window waits longer for its lock than the
// status line does, though never long enough to be seen.
constexpr int kHistoryLockWaitMs = 50;

// Records `reading` in the history at `path` (none when empty) and reads back what its
// forecasts need. On the worker, like every other look at the file system.
ForecastPeriods keepInHistory(const std::string& path, const UsageReading& reading, double nowMs) {
  if (path.empty()) return {};
  auto store = HistoryStore::open(path, appHistoryOptions(kHistoryLockWaitMs), nowMs);
  if (!store) return {};
  (void)store->record(reading, nowMs);
  return forecastPeriods(*store, reading);
}

}  // namespace

HistoryOptions appHistoryOptions(int lockWaitMs) {
  return {.busyTimeoutMs = lockWaitMs, .log = [](std::string_view line) {
            logEvent("event=history_moved_aside " + std::string(line));
          }};
}

GaugeModel::GaugeModel(GaugeSettings settings, Services services, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      services_(std::move(services)),
      chart_(services_.historyPath, services_.nowMs, services_.language, this) {
  refreshTimer_.setInterval(kRefreshInterval);
  connect(&refreshTimer_, &QTimer::timeout, this, &GaugeModel::refreshAutomatically);
  tickTimer_.setInterval(kTickInterval);
  connect(&tickTimer_, &QTimer::timeout, this, &GaugeModel::tick);
  // The charts follow the shown reading whatever changed it; the worker records a reading
  // before it posts it, so a load finds it in the history.
  connect(this, &GaugeModel::changed, &chart_, [this] { chart_.show(reading_); });
}

GaugeModel::~GaugeModel() {
  // The client gives up soon after a stop; what it then posts dies with this object.
  if (current_) current_->worker.request_stop();
  for (Job& job : abandoned_) job.worker.request_stop();
  current_.reset();
  abandoned_.clear();
}

std::string GaugeModel::mailbox() const {
  return settings_.mailbox().value_or(services_.defaultMailbox);
}

void GaugeModel::start() {
  refreshTimer_.start();
  tickTimer_.start();
  if (!busy()) run(true, std::nullopt);
}

void GaugeModel::openMailbox(const std::string& mailbox) {
  logEvent("event=mailbox_opened");
  if (mailbox == this->mailbox()) {
    settings_.setMailbox(mailbox);
    request(Refresh::explicitly);
    return;
  }
  // What was shown, and whatever is still asked, belongs to another mailbox's helper.
  if (current_) {
    current_->worker.request_stop();
    abandoned_.push_back(std::move(*current_));
    current_.reset();
    logEvent("event=request_abandoned reason=mailbox_changed");
  }
  queued_.reset();
  reading_.reset();
  failure_.reset();
  settings_.setMailbox(mailbox);
  run(true, Refresh::explicitly);
}

void GaugeModel::refreshAutomatically() {
  request(Refresh::automatic);
}

void GaugeModel::refresh() {
  request(Refresh::explicitly);
}

void GaugeModel::request(Refresh kind) {
  if (busy()) {
    // One request at a time: the helper answers only the newest request file.
    if (!queued_ || kind == Refresh::explicitly) queued_ = kind;
    return;
  }
  run(false, kind);
}

void GaugeModel::run(bool look, std::optional<Refresh> kind) {
  if (kind) {
    logEvent(*kind == Refresh::explicitly ? "event=reading_requested kind=explicit"
                                          : "event=reading_requested kind=automatic");
  }
  const std::uint64_t ticket = ++lastTicket_;
  const std::string asked = mailbox();
  // A reading is recorded before it is posted, so whatever it announces finds it there.
  auto post = [this, ticket, asked, history = services_.historyPath, now = services_.nowMs()](
                  ReadingResult result, Outcome outcome) {
    ForecastPeriods periods = result ? keepInHistory(history, *result, now) : ForecastPeriods{};
    QMetaObject::invokeMethod(
        this, [=, this] { arrived(ticket, asked, result, periods, outcome); },
        Qt::QueuedConnection);
  };
  current_.emplace(Job{ticket, asked, {}});
  current_->worker =
      std::jthread([source = services_.source, asked, look, kind, post](std::stop_token stop) {
        if (look) post(source->lastAnswer(asked), kind ? Outcome::look : Outcome::lastLook);
        if (!kind) return;
        if (stop.stop_requested()) {
          post(common::fail(ClientFailure{ClientFailure::Kind::cancelled, {}}), Outcome::answer);
        } else {
          post(source->refresh(asked, *kind, stop), Outcome::answer);
        }
      });
  emit changed();
}

void GaugeModel::arrived(std::uint64_t ticket, const std::string& mailbox,
                         const ReadingResult& result, const ForecastPeriods& periods,
                         Outcome outcome) {
  const bool current = current_ && current_->ticket == ticket && mailbox == this->mailbox();
  if (outcome != Outcome::look) retire(ticket);
  if (!current) {
    logEvent("event=answer_dropped reason=mailbox_changed");
    emit answerDropped();
    return;
  }
  if (outcome == Outcome::answer) {
    logEvent(result ? "event=reading_shown"
                    : "event=reading_failed " + failureWords(result.error()));
  }
  show(result, periods);
  if (outcome == Outcome::look) return;
  emit readingFinished();
  if (auto next = queued_) {
    queued_.reset();
    request(*next);
  }
}

void GaugeModel::retire(std::uint64_t ticket) {
  // The worker posted its last outcome as its last step: the join is immediate.
  if (current_ && current_->ticket == ticket) {
    current_.reset();
    return;
  }
  std::erase_if(abandoned_, [ticket](const Job& job) { return job.ticket == ticket; });
}

std::vector<Row> GaugeModel::rows(double nowMs) const {
  std::vector<Row> rows = presentReading(*reading_, nowMs, services_.language);
  addForecasts(rows, periods_, *reading_, nowMs, services_.language);
  return rows;
}

void GaugeModel::show(const ReadingResult& result, const ForecastPeriods& periods) {
  if (result) {
    reading_ = result.value();
    periods_ = periods;
    failure_.reset();
  } else if (result.error().kind == ClientFailure::Kind::noReading ||
             result.error().kind == ClientFailure::Kind::cancelled) {
    // Nothing answered yet, or given up while stopping: nothing to tell.
  } else {
    failure_ = result.error();
    // Uninstalled, or no subscription account signed in: the last reading is no one's now.
    if (supersedesReading(*failure_) && reading_) {
      reading_.reset();
      logEvent("event=reading_withdrawn");
    }
  }
  installerProblem_.clear();
  emit changed();
  if (result) emit readingShown();
}

void GaugeModel::openInstaller() {
  if (services_.installer->launch()) {
    installerProblem_.clear();
    logEvent("event=installer_opened");
  } else {
    installerProblem_ =
        QCoreApplication::translate("lumoGauge", "未找到 lumoGauge Helper。请先下载并安装它。");
    logEvent("event=installer_missing");
  }
  emit changed();
}

void GaugeModel::tick() {
  // Nothing stored changes, but the getters for countdowns and ages read the clock each time they
  // are called.
  emit changed();
}

QVariantList GaugeModel::gauges() const {
  QVariantList list;
  if (!reading_) return list;
  const double now = services_.nowMs();
  for (const Row& row : rows(now)) {
    list.append(QVariantMap{
        {"forecast", QString::fromStdString(row.forecast)},
        {"label", QString::fromStdString(row.label)},
        {"fraction", row.fraction},
        {"percentText", QString("%1%").arg(row.percent)},
        {"resetText", resetText(row, now)},
        {"level", QString::fromUtf8(levelName(row.level))},
    });
  }
  return list;
}

QString GaugeModel::account() const {
  return reading_ ? accountText(*reading_) : QString();
}

QString GaugeModel::taken() const {
  return reading_ ? takenText(reading_->completedAtMs, services_.nowMs()) : QString();
}

bool GaugeModel::stale() const {
  return reading_ && reading_->isStale(services_.nowMs());
}

FailureText GaugeModel::failureText() const {
  return failure_ ? describeFailure(*failure_, services_.language) : FailureText{};
}

QString GaugeModel::failureTitle() const {
  return failureText().title;
}

QString GaugeModel::failureNextStep() const {
  return failureText().nextStep;
}

bool GaugeModel::offersInstaller() const {
  // failure_ is tested first, so the action of a default FailureText never counts.
  return failure_ && failureText().action == FailureAction::openInstaller;
}

std::optional<Row> GaugeModel::trayRow() const {
  if (!reading_) return std::nullopt;
  const auto rows = presentReading(*reading_, services_.nowMs(), services_.language);
  if (rows.empty()) return std::nullopt;
  for (const Row& row : rows) {
    if (row.kind == MeterKind::fiveHour || row.kind == MeterKind::session) return row;
  }
  return rows.front();
}

int GaugeModel::trayPercent() const {
  auto row = trayRow();
  return row ? static_cast<int>(row->percent) : -1;
}

QString GaugeModel::trayLevel() const {
  auto row = trayRow();
  if (!row) return "none";
  if (hasFailure() || row->stale) return "stale";
  return QString::fromUtf8(levelName(row->level));
}

QString GaugeModel::tooltip() const {
  const double now = services_.nowMs();
  QString text = reading_ ? tooltipText(*reading_, rows(now), now) : QStringLiteral("lumoGauge");
  if (hasFailure()) text += '\n' + failureTitle();
  return text;
}

}  // namespace gauge
