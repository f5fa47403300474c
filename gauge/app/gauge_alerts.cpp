#include "gauge/app/gauge_alerts.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gauge/app/gauge_model.h"
#include "gauge/app/gauge_text.h"
#include "gauge/history/forecast.h"

namespace gauge {
namespace {

// The word a window's reset is remembered by among its alerts, beside the thresholds' numbers.
constexpr std::string_view kResetAlert = "reset";

// The worker can wait for another writer's lock: nothing waits for it.
constexpr int kAlertLockWaitMs = 2000;

// A threshold's alert is remembered by its number ("80"), read back by thresholdOf.
std::string thresholdAlert(int threshold) {
  return std::to_string(threshold);
}

// The word `alert` is remembered by, and logged as.
std::string alertWord(const DueAlert& alert) {
  return alert.kind == DueAlert::Kind::reset ? std::string(kResetAlert)
                                             : thresholdAlert(alert.threshold);
}

std::optional<int> thresholdOf(std::string_view alert) {
  int value = 0;
  const auto [end, error] = std::from_chars(alert.data(), alert.data() + alert.size(), value);
  if (error != std::errc() || end != alert.data() + alert.size()) return std::nullopt;
  return value;
}

}  // namespace

SerialWorker::~SerialWorker() {
  // The last task ends the thread; a thread that ended is joined here.
  std::unique_lock lock(mutex_);
  std::jthread last = std::move(thread_);
  lock.unlock();
}

void SerialWorker::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (running_) return;
  running_ = true;
  // The thread before, if any, has taken its last task and only has to return.
  thread_ = std::jthread([this] { drain(); });
}

void SerialWorker::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        running_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

std::string alertMeterKey(const Meter& meter) {
  std::string key(meterKey(mailbox::meterRow(meter.kind).window));
  if (meter.modelName) key += ":" + *meter.modelName;
  return key;
}

AlertBook::AlertBook(std::string historyPath, HistoryOptions options)
    : historyPath_(std::move(historyPath)), options_(std::move(options)) {}

HistoryStore* AlertBook::store(double nowMs) {
  if (!store_ && !historyPath_.empty()) {
    // Tried again at the next check when it cannot be opened now.
    if (auto opened = HistoryStore::open(historyPath_, options_, nowMs)) {
      store_.emplace(std::move(*opened));
    }
  }
  return store_ ? &*store_ : nullptr;
}

bool AlertBook::claim(const std::string& account, const std::string& meter, double resetsAtMs,
                      const std::string& alert, double nowMs) {
  if (!sent_.emplace(account, meter, std::llround(resetsAtMs), alert).second) return false;
  HistoryStore* history = store(nowMs);
  if (!history) return true;
  auto claimed = history->claimAlert(account, meter, resetsAtMs, alert, nowMs);
  // Not remembered on disk: sent anyway, and remembered here for this run.
  return claimed ? *claimed : true;
}

std::optional<double> AlertBook::passedBefore(const std::string& account, const std::string& meter,
                                              double resetsAtMs, int percent, double nowMs) {
  std::vector<SentAlert> sent;
  if (HistoryStore* history = store(nowMs)) sent = history->sentAlerts(account, meter);
  for (const auto& [sentAccount, sentMeter, period, alert] : sent_) {
    if (sentAccount == account && sentMeter == meter) {
      sent.push_back({.resetsAtMs = static_cast<double>(period), .alert = alert});
    }
  }
  std::optional<double> latest;
  for (const SentAlert& alert : sent) {
    if (alert.resetsAtMs < resetsAtMs && (!latest || alert.resetsAtMs > *latest)) {
      latest = alert.resetsAtMs;
    }
  }
  if (!latest) return std::nullopt;
  const bool passed = std::any_of(sent.begin(), sent.end(), [&](const SentAlert& alert) {
    const auto threshold = thresholdOf(alert.alert);
    return alert.resetsAtMs == *latest && threshold && *threshold >= percent;
  });
  return passed ? latest : std::nullopt;
}

std::vector<DueAlert> AlertBook::due(const UsageReading& reading, const AlertSettings& settings,
                                     double nowMs, Language language) {
  std::vector<DueAlert> out;
  if (reading.isStale(nowMs)) return out;
  std::vector<int> thresholds = {settings.firstPercent, settings.secondPercent};
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  const int upper = settings.upperPercent();

  for (Row& row : presentReading(reading, nowMs, language)) {
    // No period without a reset time, and a reading that says the reset has come no longer
    // tells the window's use.
    if (!row.resetsAtMs || row.due) continue;
    const Meter* meter = rowMeter(reading, row);
    if (!meter) continue;
    const std::string key = alertMeterKey(*meter);
    const double period = *row.resetsAtMs;

    std::optional<int> reached;
    for (int threshold : thresholds) {
      if (row.percent < threshold) break;
      if (claim(reading.accountUuid, key, period, thresholdAlert(threshold), nowMs)) {
        reached = threshold;
      }
    }
    if (reached) {
      out.push_back({.kind = DueAlert::Kind::threshold,
                     .threshold = *reached,
                     .upper = *reached == upper,
                     .row = std::move(row),
                     .meterKey = key});
      continue;
    }
    if (!settings.afterReset) continue;
    const auto before = passedBefore(reading.accountUuid, key, period, upper, nowMs);
    if (before && claim(reading.accountUuid, key, *before, std::string(kResetAlert), nowMs)) {
      out.push_back({.kind = DueAlert::Kind::reset,
                     .threshold = upper,
                     .row = std::move(row),
                     .meterKey = key});
    }
  }
  return out;
}

Notification alertNotification(const DueAlert& alert, double nowMs) {
  const QString label = QString::fromStdString(alert.row.label);
  const QString percent = QString::number(alert.row.percent);
  Notification notification{
      .actionLabel = QCoreApplication::translate("lumoGauge", "打开 lumoGauge"),
      .critical = alert.upper};
  if (alert.kind == DueAlert::Kind::threshold) {
    notification.summary =
        QCoreApplication::translate("lumoGauge", "%1：已用 %2%").arg(label, percent);
    notification.body = resetText(alert.row, nowMs);
  } else {
    notification.summary = QCoreApplication::translate("lumoGauge", "%1：已重置").arg(label);
    notification.body = QCoreApplication::translate("lumoGauge", "现已用 %1%。").arg(percent) +
                        '\n' + resetText(alert.row, nowMs);
  }
  return notification;
}

GaugeAlerts::GaugeAlerts(const GaugeModel& model, GaugeSettings settings, Services services,
                         QObject* parent)
    : QObject(parent),
      model_(model),
      file_(std::move(settings)),
      settings_(file_.alerts()),
      services_(std::move(services)),
      notifications_(services_.bus),
      book_(services_.historyPath, appHistoryOptions(kAlertLockWaitMs)) {
  connect(&model, &GaugeModel::readingShown, this, &GaugeAlerts::check);
  connect(&notifications_, &DesktopNotifications::defaultActionInvoked, this,
          &GaugeAlerts::windowRequested);
}

void GaugeAlerts::check() {
  if (!model_.reading()) return;
  const double now = services_.nowMs();
  worker_.post([this, reading = *model_.reading(), settings = settings_, now] {
    auto due = book_.due(reading, settings, now, services_.language);
    QMetaObject::invokeMethod(
        this,
        [this, due = std::move(due), now] {
          for (const DueAlert& alert : due) {
            const QString what = QString("window=%1 alert=%2")
                                     .arg(QString::fromStdString(alert.meterKey),
                                          QString::fromStdString(alertWord(alert)));
            notifications_.send(alertNotification(alert, now), what);
          }
          emit checked();
        },
        Qt::QueuedConnection);
  });
}

void GaugeAlerts::store(const AlertSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  emit settingsChanged();
  worker_.post([file = file_, settings]() mutable { file.setAlerts(settings); });
}

void GaugeAlerts::setFirstPercent(int percent) {
  AlertSettings next = settings_;
  next.firstPercent = std::clamp(percent, kLowestAlertPercent, kHighestAlertPercent);
  store(next);
}

void GaugeAlerts::setSecondPercent(int percent) {
  AlertSettings next = settings_;
  next.secondPercent = std::clamp(percent, kLowestAlertPercent, kHighestAlertPercent);
  store(next);
}

void GaugeAlerts::setAfterReset(bool on) {
  AlertSettings next = settings_;
  next.afterReset = on;
  store(next);
}

}  // namespace gauge
