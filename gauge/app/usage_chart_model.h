#pragma once
// The window's charts of the recent readings. Nothing is read while the window is hidden:
// a tray-only application never opens the history for them. While active, each new reading
// loads the charts again on a worker thread, with a connection of its own to the history;
// the result comes back queued to the model's (the GUI) thread.

#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gauge/app/usage_chart.h"

namespace gauge {

class UsageChartModel : public QObject {
  Q_OBJECT
  /// Set by the window while it is shown.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(QVariantList charts READ charts NOTIFY chartsChanged)

 public:
  /// The history at `historyPath` (empty: no charts); `nowMs`, the wall clock.
  UsageChartModel(std::string historyPath, std::function<double()> nowMs, Language language,
                  QObject* parent = nullptr);
  /// Waits for a load still running; its result is dropped.
  ~UsageChartModel() override;

  bool active() const { return active_; }
  /// Becoming active loads the charts of the reading shown.
  void setActive(bool active);
  /// The reading the rows show now, after it was recorded; none clears the charts. Loads
  /// while active when it is another reading than the charts show.
  void show(const std::optional<UsageReading>& reading);

  /// Each chart as the window draws it: label, span (the caption), periods (lists of
  /// points), resets (x), forecast (two points, or none), ticks ({x, text}).
  QVariantList charts() const;
  /// The charts as loaded, in the order of kChartWindows.
  const std::vector<UsageChart>& loaded() const { return charts_; }

 signals:
  void activeChanged();
  /// A load ended, or the charts were cleared.
  void chartsChanged();

 private:
  void load();
  void arrived(std::vector<UsageChart> charts);

  std::string historyPath_;
  std::function<double()> nowMs_;
  Language language_;
  bool active_ = false;
  std::optional<UsageReading> reading_;
  std::optional<UsageReading> charted_;  // the reading of the charts shown or being loaded
  std::vector<UsageChart> charts_;
  bool pending_ = false;  // another reading came while a load ran
  std::optional<std::jthread> worker_;
};

}  // namespace gauge
