// Alerts: which readings call for one (a table over the book of sent alerts), their words in
// both languages, and the application's alerts over a notification server of the test's own
// on a private bus: the calls it receives, and a click that brings the window. The settings
// in the window, and where they are kept.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "gauge/app/gauge_alerts.h"
#include "gauge/app/gauge_app.h"
#include "gauge/app/gauge_localization.h"
#include "gauge/app/tests/fakes.h"
#include "gauge/app/tests/quick_items.h"
#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"

namespace gaugetest {
namespace {

using namespace std::chrono_literals;
using gauge::AlertSettings;
using gauge::DueAlert;

constexpr double kPeriod = kNowMs + 4 * 60 * kMinuteMs;       // the 5-hour window's reset
constexpr double kNextPeriod = kPeriod + 5 * 60 * kMinuteMs;  // the one after it

/// One reading the book is shown, and what it should call for.
struct Step {
  double percent = 0;
  double minutesLater = 0;  // the reading and the check, after kNowMs
  double resetsAtMs = kPeriod;
  double ageMinutes = 0;              // how old the reading is at the check
  std::vector<std::string> expected;  // "five_hour 80 at 85%", "five_hour reset at 10%"
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  AlertSettings settings;
  bool withSessionLimit = false;  // the reading carries the "session" limit as well
  bool noResetTime = false;
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

std::string described(const DueAlert& alert) {
  return alert.meterKey + " " +
         (alert.kind == DueAlert::Kind::reset ? "reset" : std::to_string(alert.threshold)) +
         " at " + std::to_string(alert.row.percent) + "%";
}

gauge::UsageReading readingOf(const Case& c, const Step& step) {
  gauge::UsageReading reading = fiveHourReading(step.percent, 0);
  reading.completedAtMs = kNowMs + (step.minutesLater - step.ageMinutes) * kMinuteMs;
  reading.windows[0].resetsAtMs = step.resetsAtMs;
  if (c.noResetTime) reading.windows[0].resetsAtMs.reset();
  if (c.withSessionLimit) {
    gauge::Meter session = reading.windows[0];
    session.kind = gauge::MeterKind::session;
    reading.limits.push_back(session);
  }
  return reading;
}

const Case kCases[] = {
    {.name = "rising_ten_points_every_ten_minutes",
     .steps = {{.percent = 50},
               {.percent = 60, .minutesLater = 10},
               {.percent = 70, .minutesLater = 20},
               {.percent = 80, .minutesLater = 30, .expected = {"five_hour 80 at 80%"}},
               {.percent = 90, .minutesLater = 40},
               {.percent = 100, .minutesLater = 50, .expected = {"five_hour 95 at 100%"}},
               {.percent = 100, .minutesLater = 60}}},
    {.name = "past_both_at_once_gives_the_upper_only",
     .steps = {{.percent = 70},
               {.percent = 97, .minutesLater = 10, .expected = {"five_hour 95 at 97%"}},
               {.percent = 99, .minutesLater = 20}}},
    {.name = "above_a_threshold_when_first_seen",
     .steps = {{.percent = 85, .expected = {"five_hour 80 at 85%"}}}},
    {.name = "rounded_as_shown_79_5_is_80",
     .steps = {{.percent = 79.5, .expected = {"five_hour 80 at 80%"}}}},
    {.name = "a_stale_reading_sends_nothing_and_claims_nothing",
     .steps = {{.percent = 90, .ageMinutes = 11},
               {.percent = 90, .minutesLater = 1, .expected = {"five_hour 80 at 90%"}}}},
    {.name = "a_reading_whose_reset_has_come_sends_nothing",
     .steps = {{.percent = 99, .resetsAtMs = kNowMs - kMinuteMs}}},
    {.name = "without_a_reset_time_there_is_no_period",
     .steps = {{.percent = 99}},
     .noResetTime = true},
    {.name = "the_session_limit_shares_the_windows_alerts",
     .steps = {{.percent = 85, .expected = {"five_hour 80 at 85%"}}},
     .withSessionLimit = true},
    {.name = "a_new_period_alerts_again",
     .steps = {{.percent = 85, .expected = {"five_hour 80 at 85%"}},
               {.percent = 85,
                .minutesLater = 300,
                .resetsAtMs = kNextPeriod,
                .expected = {"five_hour 80 at 85%"}}}},
    {.name = "a_reset_after_the_upper_threshold_is_told_once",
     .steps = {{.percent = 96, .expected = {"five_hour 95 at 96%"}},
               {.percent = 3,
                .minutesLater = 250,
                .resetsAtMs = kNextPeriod,
                .expected = {"five_hour reset at 3%"}},
               {.percent = 10, .minutesLater = 260, .resetsAtMs = kNextPeriod}}},
    {.name = "no_reset_told_below_the_upper_threshold",
     .steps = {{.percent = 85, .expected = {"five_hour 80 at 85%"}},
               {.percent = 3, .minutesLater = 250, .resetsAtMs = kNextPeriod}}},
    {.name = "no_reset_told_when_switched_off",
     .steps = {{.percent = 96, .expected = {"five_hour 95 at 96%"}},
               {.percent = 3, .minutesLater = 250, .resetsAtMs = kNextPeriod}},
     .settings = {.afterReset = false}},
    {.name = "the_users_thresholds",
     .steps = {{.percent = 45},
               {.percent = 55, .minutesLater = 10, .expected = {"five_hour 50 at 55%"}},
               {.percent = 75, .minutesLater = 20, .expected = {"five_hour 70 at 75%"}},
               {.percent = 85, .minutesLater = 30}},
     .settings = {.firstPercent = 70, .secondPercent = 50}},
};

class AlertBookCase : public testing::TestWithParam<Case> {
 protected:
  testsupport::TempDir dir_{"lumo-alerts"};
  std::string history_ = dir_ / "state/history.sqlite3";
};

TEST_P(AlertBookCase, CallsForTheAlertsOfEachReading) {
  const Case& c = GetParam();
  gauge::AlertBook book(history_);
  for (const Step& step : c.steps) {
    std::vector<std::string> got;
    const double now = kNowMs + step.minutesLater * kMinuteMs;
    for (const DueAlert& alert :
         book.due(readingOf(c, step), c.settings, now, gauge::Language::english)) {
      got.push_back(described(alert));
    }
    EXPECT_EQ(got, step.expected) << "at " << step.percent << "%";
  }
  // A restart, the same readings once more: nothing again.
  gauge::AlertBook restarted(history_);
  for (const Step& step : c.steps) {
    EXPECT_TRUE(restarted
                    .due(readingOf(c, step), c.settings, kNowMs + step.minutesLater * kMinuteMs,
                         gauge::Language::english)
                    .empty())
        << "after a restart, at " << step.percent << "%";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AlertBookCase, testing::ValuesIn(kCases), testsupport::CaseName());

TEST(AlertBook, WithoutAHistoryAnAlertIsStillSentOncePerRun) {
  gauge::AlertBook book("");
  const gauge::UsageReading reading = fiveHourReading(85, 60 * kMinuteMs);
  EXPECT_EQ(book.due(reading, {}, kNowMs, gauge::Language::english).size(), 1u);
  EXPECT_TRUE(book.due(reading, {}, kNowMs, gauge::Language::english).empty());
}

TEST(AlertBook, AHistoryThatCannotBeOpenedStillSendsOncePerRun) {
  testsupport::TempDir dir{"lumo-alerts"};
  testsupport::writeOwnFile(dir / "not-a-directory", "");
  gauge::AlertBook book(dir / "not-a-directory/history.sqlite3");
  const gauge::UsageReading reading = fiveHourReading(85, 60 * kMinuteMs);
  EXPECT_EQ(book.due(reading, {}, kNowMs, gauge::Language::english).size(), 1u);
  EXPECT_TRUE(book.due(reading, {}, kNowMs, gauge::Language::english).empty());
}

// The checks of one book run one at a time and in order, also when the worker's thread ended
// between them, and its end waits for the last (a settings write at quit is not lost).
TEST(SerialWorker, RunsEveryTaskInOrderAndTheLastBeforeItEnds) {
  std::mutex mutex;
  std::vector<int> done;
  auto task = [&](int i, std::chrono::milliseconds pause) {
    return [&, i, pause] {
      std::this_thread::sleep_for(pause);
      std::lock_guard lock(mutex);
      done.push_back(i);
    };
  };
  auto count = [&] {
    std::lock_guard lock(mutex);
    return done.size();
  };
  {
    gauge::SerialWorker worker;
    for (int i = 0; i < 50; ++i) worker.post(task(i, i == 0 ? 20ms : 0ms));
    ASSERT_TRUE(testsupport::eventually([&] { return count() == 50; }));
    // Likely after the thread ended: a new one takes these.
    std::this_thread::sleep_for(20ms);
    worker.post(task(50, 0ms));
    worker.post(task(51, 50ms));
  }
  ASSERT_EQ(done.size(), 52u);
  for (int i = 0; i < 52; ++i) EXPECT_EQ(done[i], i);
}

DueAlert thresholdAlert(gauge::Language language, int percent, bool upper) {
  const auto rows =
      gauge::presentReading(fiveHourReading(percent, 134 * kMinuteMs), kNowMs, language);
  return {.threshold = upper ? 95 : 80, .upper = upper, .row = rows.at(0), .meterKey = "five_hour"};
}

TEST(AlertNotification, SaysTheWindowThePercentageAndTheReset) {
  const auto first =
      gauge::alertNotification(thresholdAlert(gauge::Language::chinese, 81, false), kNowMs);
  EXPECT_EQ(first.summary, "5 小时：已用 81%");
  EXPECT_EQ(first.body, "2 小时 14 分钟后重置（08:16）");
  EXPECT_EQ(first.actionLabel, "打开 lumoGauge");
  EXPECT_FALSE(first.critical);
  DueAlert reset = thresholdAlert(gauge::Language::chinese, 4, true);
  reset.kind = DueAlert::Kind::reset;
  const auto after = gauge::alertNotification(reset, kNowMs);
  EXPECT_EQ(after.summary, "5 小时：已重置");
  EXPECT_EQ(after.body, "现已用 4%。\n2 小时 14 分钟后重置（08:16）");

  QTranslator translator;
  ASSERT_TRUE(gauge::loadTranslation(translator, QLocale(QLocale::English)));
  QCoreApplication::installTranslator(&translator);
  const auto upper =
      gauge::alertNotification(thresholdAlert(gauge::Language::english, 96, true), kNowMs);
  reset.row = thresholdAlert(gauge::Language::english, 4, true).row;
  const auto english = gauge::alertNotification(reset, kNowMs);
  QCoreApplication::removeTranslator(&translator);
  EXPECT_EQ(upper.summary, "5 hours: 96% used");
  EXPECT_EQ(upper.body, "resets in 2 h 14 min (08:16)");
  EXPECT_EQ(upper.actionLabel, "Open lumoGauge");
  EXPECT_TRUE(upper.critical);
  EXPECT_EQ(english.summary, "5 hours: reset");
  EXPECT_EQ(english.body, "Now 4% used.\nresets in 2 h 14 min (08:16)");
}

// The desktop's notification server as far as the protocol goes: it records each Notify and
// can send the signals a click gives.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString appName, summary, body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };
  std::vector<Call> calls;

 public slots:
  uint Notify(const QString& appName, uint /*replacesId*/, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int timeout) {
    calls.push_back({appName, summary, body, actions, hints, timeout});
    return static_cast<uint>(calls.size()) + 40;
  }
  QStringList GetCapabilities() { return {"actions", "body"}; }
};

class AlertsOnABus : public testing::Test, protected ModelFixture {
 protected:
  AlertsOnABus() {
    auto bus = testsupport::startSessionBus(dir.path(), dir / "data", false, 10s);
    daemon_.emplace(std::move(bus.daemon));
    address_ = QString::fromStdString(bus.address);
    server_ = QDBusConnection::connectToBus(address_, "alerts-test-server");
    app_ = QDBusConnection::connectToBus(address_, "alerts-test-app");
  }
  ~AlertsOnABus() override {
    QDBusConnection::disconnectFromBus("alerts-test-server");
    QDBusConnection::disconnectFromBus("alerts-test-app");
  }

  void serve() {
    ASSERT_TRUE(server_.registerObject("/org/freedesktop/Notifications", &notifications,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server_.registerService("org.freedesktop.Notifications"));
  }
  void signal(const char* name, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                      "org.freedesktop.Notifications", name);
    message.setArguments(arguments);
    ASSERT_TRUE(server_.send(message));
  }
  std::unique_ptr<gauge::GaugeAlerts> alertsOver(gauge::GaugeModel& model) {
    return std::make_unique<gauge::GaugeAlerts>(
        model, gauge::GaugeSettings(QString::fromStdString(settingsFile())),
        gauge::GaugeAlerts::Services{app_, dir / "state/history.sqlite3", [] { return kNowMs; },
                                     gauge::Language::chinese});
  }

  std::optional<testsupport::Process> daemon_;
  QString address_;
  QDBusConnection server_{""};
  QDBusConnection app_{""};
  NotificationServer notifications;
};

TEST_F(AlertsOnABus, TheServerReceivesTheAlertAndItsClickBringsTheWindow) {
  ASSERT_FALSE(address_.isEmpty());
  ASSERT_TRUE(server_.isConnected() && app_.isConnected());
  serve();
  source->setLastAnswer(fiveHourReading(96, 134 * kMinuteMs));
  auto model = makeModel();
  auto alerts = alertsOver(*model);
  ASSERT_TRUE(startAndLook(*model));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.calls.empty(); }, 10000));

  ASSERT_EQ(notifications.calls.size(), 1u);
  const NotificationServer::Call& call = notifications.calls[0];
  EXPECT_EQ(call.appName, "lumoGauge");
  EXPECT_EQ(call.summary, "5 小时：已用 96%");
  EXPECT_EQ(call.body, "2 小时 14 分钟后重置（08:16）");
  EXPECT_EQ(call.actions, (QStringList{"default", "打开 lumoGauge"}));
  EXPECT_EQ(call.hints.value("desktop-entry").toString(), "com.brenlo.lumoGauge");
  EXPECT_EQ(call.hints.value("urgency").toInt(), 2);
  EXPECT_EQ(call.timeout, -1);

  // Shown once: the same reading again asks nothing more.
  QSignalSpy checked(alerts.get(), &gauge::GaugeAlerts::checked);
  source->script(fiveHourReading(97, 134 * kMinuteMs));
  model->refresh();
  ASSERT_TRUE(checked.wait(10000) || !checked.isEmpty());
  EXPECT_EQ(notifications.calls.size(), 1u);

  // Another notification's click, or another action, is someone else's.
  QSignalSpy requested(alerts.get(), &gauge::GaugeAlerts::windowRequested);
  signal("ActionInvoked", {uint(7), QString("default")});
  signal("ActionInvoked", {uint(41), QString("other")});
  signal("ActivationToken", {uint(41), QString("token-41")});
  signal("ActionInvoked", {uint(41), QString("default")});
  ASSERT_TRUE(requested.wait(10000));
  QTest::qWait(100);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested[0][0].toString(), "token-41");
}

TEST_F(AlertsOnABus, WithoutAServerTheAlertIsLostAndRemembered) {
  ASSERT_FALSE(address_.isEmpty());
  source->setLastAnswer(fiveHourReading(85, 134 * kMinuteMs));
  {
    auto model = makeModel();
    auto alerts = alertsOver(*model);
    QSignalSpy checked(alerts.get(), &gauge::GaugeAlerts::checked);
    ASSERT_TRUE(startAndLook(*model));
    ASSERT_TRUE(checked.wait(10000) || !checked.isEmpty());
    QTest::qWait(200);  // the failed call's answer
  }
  // A server now: the alert that found none is not sent again.
  serve();
  auto model = makeModel();
  auto alerts = alertsOver(*model);
  QSignalSpy checked(alerts.get(), &gauge::GaugeAlerts::checked);
  ASSERT_TRUE(startAndLook(*model));
  ASSERT_TRUE(checked.wait(10000) || !checked.isEmpty());
  QTest::qWait(200);
  EXPECT_TRUE(notifications.calls.empty());
}

TEST_F(AlertsOnABus, TheWindowEditsTheThresholdsAndTheyAreKept) {
  auto model = makeModel();
  auto alerts = alertsOver(*model);
  gauge::GaugeApp app(makeModel(), false);
  app.setAlerts(alerts.get());
  app.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
  auto item = [&](const char* name) -> QQuickItem* {
    for (QQuickItem* found : allItems(app.window()->contentItem())) {
      if (found->objectName() == QLatin1String(name)) return found;
    }
    return nullptr;
  };
  ASSERT_NE(item("alertSettingsToggle"), nullptr);
  EXPECT_EQ(item("firstAlertPercent"), nullptr) << "built when opened";
  QQuickItem* toggle = item("alertSettingsToggle");
  QTest::mouseClick(
      app.window(), Qt::LeftButton, Qt::NoModifier,
      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return item("firstAlertPercent") && item("firstAlertPercent")->isVisible(); }, 5000));
  EXPECT_EQ(item("firstAlertPercent")->property("value").toInt(), 80);
  EXPECT_EQ(item("secondAlertPercent")->property("value").toInt(), 95);
  EXPECT_TRUE(item("alertAfterReset")->property("checked").toBool());

  // Stepped as its arrows do: the model follows, and the file gets it from the worker.
  QMetaObject::invokeMethod(item("firstAlertPercent"), "increase");
  QMetaObject::invokeMethod(item("firstAlertPercent"), "valueModified");
  EXPECT_EQ(alerts->firstPercent(), 81);
  alerts->setAfterReset(false);
  EXPECT_FALSE(item("alertAfterReset")->property("checked").toBool());
  const gauge::GaugeSettings file(QString::fromStdString(settingsFile()));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return file.alerts() ==
               AlertSettings{.firstPercent = 81, .secondPercent = 95, .afterReset = false};
      },
      5000));
  alerts->setSecondPercent(500);
  EXPECT_EQ(alerts->secondPercent(), 100);
}

TEST_F(AlertsOnABus, TheAlertSettingsInEnglish) {
  QTranslator translator;
  ASSERT_TRUE(gauge::loadTranslation(translator, QLocale(QLocale::English)));
  QCoreApplication::installTranslator(&translator);
  auto model = makeModel(gauge::Language::english);
  auto alerts = alertsOver(*model);
  gauge::GaugeApp app(makeModel(gauge::Language::english), false);
  app.setAlerts(alerts.get());
  app.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app.window()));
  auto* toggle = app.window()->findChild<QQuickItem*>("alertSettingsToggle");
  ASSERT_NE(toggle, nullptr);
  QTest::mouseClick(
      app.window(), Qt::LeftButton, Qt::NoModifier,
      toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
  QStringList texts;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        texts = shownTexts(app.window()->contentItem());
        return texts.contains("Alert at");
      },
      5000));
  QCoreApplication::removeTranslator(&translator);
  const QRegularExpression chinese("[\\x{4e00}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]");
  for (const QString& text : texts) EXPECT_FALSE(text.contains(chinese)) << text.toStdString();
  for (const char* expected : {"▾ Alert settings", "% and", "% used",
                               "Also when a window past the upper threshold resets"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
}

}  // namespace
}  // namespace gaugetest

#include "gauge_alerts_test.moc"
