#include "gauge/app/usage_chart_model.h"

#include <QCoreApplication>
#include <QPointF>
#include <QVariantMap>

#include <cmath>

#include "gauge/app/gauge_model.h"

namespace gauge {
namespace {

// Reads in WAL mode wait for no writer; this bounds only the open's own schema check.
constexpr int kChartLockWaitMs = 50;

bool sameReading(const std::optional<UsageReading>& a, const std::optional<UsageReading>& b) {
  if (!a || !b) return !a && !b;
  return a->accountUuid == b->accountUuid && a->completedAtMs == b->completedAtMs;
}

// "最近 24 小时", "最近 7 天": the span in whole days once it is more than one.
QString spanText(double spanMs) {
  constexpr double kHourMs = 3600'000;
  const auto hours = std::llround(spanMs / kHourMs);
  if (hours > 24 && hours % 24 == 0) {
    return QCoreApplication::translate("lumoGauge", "最近 %1 天").arg(hours / 24);
  }
  return QCoreApplication::translate("lumoGauge", "最近 %1 小时").arg(hours);
}

QVariant pointOf(const ChartPoint& point) {
  return QPointF(point.x, point.y);
}

QVariantMap chartMap(const UsageChart& chart) {
  QVariantList periods;
  for (const auto& line : chart.periods) {
    QVariantList points;
    for (const ChartPoint& point : line) points.append(pointOf(point));
    periods.append(QVariant(points));
  }
  QVariantList resets;
  for (double x : chart.resets) resets.append(x);
  QVariantList forecast;
  if (chart.forecastLine) {
    for (const ChartPoint& point : *chart.forecastLine) forecast.append(pointOf(point));
  }
  QVariantList ticks;
  for (const ChartTick& tick : chart.ticks) {
    ticks.append(QVariantMap{{"x", tick.x}, {"text", QString::fromStdString(tick.text)}});
  }
  return {
      {"label", QString::fromStdString(chart.label)},
      {"span", spanText(chart.spanMs)},
      {"periods", periods},
      {"resets", resets},
      {"forecast", forecast},
      {"ticks", ticks},
  };
}

}  // namespace

UsageChartModel::UsageChartModel(std::string historyPath, std::function<double()> nowMs,
                                 Language language, QObject* parent)
    : QObject(parent),
      historyPath_(std::move(historyPath)),
      nowMs_(std::move(nowMs)),
      language_(language) {}

UsageChartModel::~UsageChartModel() = default;

void UsageChartModel::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  emit activeChanged();
  // Shown again: the charts end at the time they were loaded, so they are loaded anew.
  if (active_ && reading_) load();
}

void UsageChartModel::show(const std::optional<UsageReading>& reading) {
  if (sameReading(reading, reading_)) return;
  reading_ = reading;
  if (!reading_) {
    charted_.reset();
    if (!charts_.empty()) {
      charts_.clear();
      emit chartsChanged();
    }
    return;
  }
  if (active_ && !sameReading(reading_, charted_)) load();
}

void UsageChartModel::load() {
  if (historyPath_.empty()) return;
  if (worker_) {
    // One load at a time; the newest reading is loaded when this one ends.
    pending_ = true;
    return;
  }
  charted_ = reading_;
  const double now = nowMs_();
  worker_.emplace([this, path = historyPath_, reading = *reading_, now, language = language_] {
    std::vector<UsageChart> charts;
    if (auto store = HistoryStore::open(path, appHistoryOptions(kChartLockWaitMs), now)) {
      charts = loadUsageCharts(*store, reading, now, language);
    }
    // Posting is the worker's last step; a result for a destroyed model is never delivered.
    QMetaObject::invokeMethod(
        this, [this, charts = std::move(charts)]() mutable { arrived(std::move(charts)); },
        Qt::QueuedConnection);
  });
}

void UsageChartModel::arrived(std::vector<UsageChart> charts) {
  worker_.reset();  // it has posted, so it has ended or is about to
  // Charts of a reading withdrawn meanwhile are no one's.
  if (reading_) {
    charts_ = std::move(charts);
    emit chartsChanged();
  }
  if (pending_) {
    pending_ = false;
    if (active_ && reading_) load();
  }
}

QVariantList UsageChartModel::charts() const {
  QVariantList list;
  for (const UsageChart& chart : charts_) list.append(chartMap(chart));
  return list;
}

}  // namespace gauge
