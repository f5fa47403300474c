// The model over a scripted reading source: what it asks for and when, what it shows of each
// outcome, and where the hand-over's mailbox goes.

#include <sys/stat.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "gauge/app/tests/fakes.h"

namespace gaugetest {
namespace {

// The fixture base is built before the member initializer calls makeModel(), so the fakes and the
// settings directory exist by then. On the way out the model goes first.
class GaugeModelTest : public testing::Test, protected ModelFixture {
 protected:
  std::unique_ptr<gauge::GaugeModel> model = makeModel();
};

TEST_F(GaugeModelTest, StartShowsTheMailboxsLastAnswerWithoutAsking) {
  source->setLastAnswer(reading(3 * kMinuteMs));
  ASSERT_TRUE(startAndLook(*model));
  EXPECT_TRUE(model->hasReading());
  EXPECT_FALSE(model->busy());
  EXPECT_TRUE(source->calls().empty());
  EXPECT_EQ(source->lastAnswerMailboxes(), std::vector<std::string>{defaultMailbox()});
  EXPECT_EQ(model->account(), "sample.user@example.com");
  EXPECT_EQ(model->taken(), "读取于 05:59（3 分钟前）");
  EXPECT_EQ(model->trayPercent(), 38);
  EXPECT_EQ(model->trayLevel(), "low");
  ASSERT_EQ(model->gauges().size(), 3);
  const QVariantMap opus = model->gauges()[2].toMap();
  EXPECT_EQ(opus["label"], "7 天 Opus");
  EXPECT_EQ(opus["percentText"], "84%");
  EXPECT_EQ(opus["level"], "high");
  EXPECT_DOUBLE_EQ(opus["fraction"].toDouble(), 0.8425);
}

TEST_F(GaugeModelTest, NothingAnsweredYetIsNotAFailure) {
  ASSERT_TRUE(startAndLook(*model));
  EXPECT_FALSE(model->hasReading());
  EXPECT_FALSE(model->hasFailure());
  EXPECT_EQ(model->trayPercent(), -1);
  EXPECT_EQ(model->trayLevel(), "none");
}

TEST_F(GaugeModelTest, TheHandOverStoresTheMailboxAndAsksAtOnce) {
  const std::string handedOver = dir / "handed-over";
  source->script(reading(0));
  model->openMailbox(handedOver);
  EXPECT_TRUE(model->busy());
  ASSERT_TRUE(waitForReading(*model));

  ASSERT_EQ(source->calls().size(), 1u);
  EXPECT_EQ(source->calls()[0].mailbox, handedOver);
  EXPECT_EQ(source->calls()[0].kind, Refresh::explicitly);
  EXPECT_TRUE(model->hasReading());
  EXPECT_FALSE(model->busy());
  // Kept for the next start, in the settings file.
  EXPECT_EQ(gauge::GaugeSettings(QString::fromStdString(settingsFile())).mailbox(), handedOver);
  // A second model on the same settings file must prefer the stored mailbox to the default one it
  // is given.
  EXPECT_EQ(makeModel()->mailbox(), handedOver);
}

TEST_F(GaugeModelTest, AnotherMailboxDropsTheReadingOfTheOldOne) {
  source->setLastAnswer(reading(0));
  ASSERT_TRUE(startAndLook(*model));
  source->setLastAnswer(failure(ClientFailure::Kind::noReading));
  source->hold();
  model->openMailbox(dir / "new");
  EXPECT_FALSE(model->hasReading());
  source->release();
  ASSERT_TRUE(waitForReading(*model));
}

TEST_F(GaugeModelTest, ARequestAskedForWhileOneRunsFollowsItAndExplicitWins) {
  // The first request stays running while three more are asked for. Those three collapse into one
  // follow-up, which stays explicit although an automatic one was asked for last.
  source->hold();
  model->refreshAutomatically();
  model->refreshAutomatically();
  model->refresh();
  model->refreshAutomatically();
  // The call is recorded on the worker thread, so its arrival has to be awaited.
  ASSERT_TRUE(testsupport::eventually([&] { return !source->calls().empty(); }));
  ASSERT_EQ(source->calls().size(), 1u) << "two requests outstanding";
  // Both answers are queued before the release; a request that finds the script empty would end as
  // noAnswer.
  source->script(reading(0));
  source->script(reading(0));
  source->release();
  ASSERT_TRUE(waitForReading(*model));
  ASSERT_TRUE(waitForReading(*model));
  const auto calls = source->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Refresh::automatic);
  EXPECT_EQ(calls[1].kind, Refresh::explicitly);
}

TEST_F(GaugeModelTest, AFailureIsShownBesideTheLastReadingUntilAReadingReplacesIt) {
  source->setLastAnswer(reading(0));
  ASSERT_TRUE(startAndLook(*model));
  source->script(failure(ClientFailure::Kind::noAnswer));
  model->refresh();
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_TRUE(model->hasReading());
  EXPECT_TRUE(model->hasFailure());
  EXPECT_TRUE(model->offersInstaller());
  EXPECT_EQ(model->trayLevel(), "stale");
  EXPECT_TRUE(model->tooltip().endsWith("\n刷新助手没有运行"));

  source->script(reading(0));
  model->refresh();
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_FALSE(model->hasFailure());
  EXPECT_FALSE(model->offersInstaller());
}

// Uninstalled, not signed in, or signed in without a subscription: the reading shown belongs
// to no account claude serves now, so its bars and its e-mail go with it.
struct DroppingCase {
  const char* name;
  ReadingResult answer;
  const char* title;
};

TEST_F(GaugeModelTest, AGoneInstallationOrAccountTakesTheLastReadingAway) {
  const DroppingCase cases[] = {
      {"not_installed", failure(ClientFailure::Kind::notInstalled), "刷新助手尚未安装"},
      {"not_signed_in", helperFailure("account_missing"), "未登录"},
      {"no_rate_limits", helperFailure("limits_not_applicable"), "无速率限制"},
  };
  for (const DroppingCase& row : cases) {
    SCOPED_TRACE(row.name);
    auto shown = makeModel();
    source->setLastAnswer(reading(0));
    ASSERT_TRUE(startAndLook(*shown));
    ASSERT_FALSE(shown->account().isEmpty());
    source->script(row.answer);
    shown->refresh();
    ASSERT_TRUE(waitForReading(*shown));
    EXPECT_TRUE(shown->hasFailure());
    EXPECT_EQ(shown->failureTitle(), QString::fromUtf8(row.title));
    EXPECT_FALSE(shown->hasReading());
    EXPECT_TRUE(shown->gauges().isEmpty());
    EXPECT_TRUE(shown->account().isEmpty());
    EXPECT_EQ(shown->trayLevel(), "none");
    EXPECT_EQ(shown->tooltip(), "lumoGauge\n" + QString::fromUtf8(row.title));
  }
}

TEST_F(GaugeModelTest, AnOldReadingIsStale) {
  source->setLastAnswer(reading(11 * kMinuteMs));
  ASSERT_TRUE(startAndLook(*model));
  EXPECT_TRUE(model->stale());
  EXPECT_EQ(model->trayLevel(), "stale");
}

TEST_F(GaugeModelTest, AMissingInstallerIsSaid) {
  installer->present = false;
  model->openInstaller();
  EXPECT_EQ(installer->launches, 1);
  EXPECT_FALSE(model->installerProblem().isEmpty());
  installer->present = true;
  // A launch that succeeds must also clear the problem left by the earlier one.
  model->openInstaller();
  EXPECT_TRUE(model->installerProblem().isEmpty());
}

TEST_F(GaugeModelTest, GoingAwayStopsTheRunningRequest) {
  source->hold();
  model->refresh();
  ASSERT_TRUE(model->busy());
  ASSERT_TRUE(testsupport::eventually([&] { return source->calls().size() == 1; }));
  // The held source ends only through the stop token; a hang here is the fault.
  model.reset();
  EXPECT_EQ(source->calls().size(), 1u);
}

TEST_F(GaugeModelTest, ChangesAreSignalled) {
  QSignalSpy changed(model.get(), &gauge::GaugeModel::changed);
  source->script(reading(0));
  model->refresh();
  // Counted before the event loop runs, so this signal comes from refresh() itself and not from
  // the result.
  EXPECT_GE(changed.count(), 1);  // busy
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_GE(changed.count(), 2);  // the reading
}

// An account's reading with its 5-hour window at `percent`.
gauge::UsageReading accountReading(const std::string& email, double percent) {
  gauge::UsageReading single = fiveHourReading(percent, 60 * kMinuteMs);
  single.emailAddress = email;
  return single;
}

// Mailbox A's helper answers late, whatever is stopped; mailbox B already holds account B and
// its helper never answers. A is opened, then B while A's request still runs.
TEST_F(GaugeModelTest, ALateAnswerOfThePreviousMailboxIsDroppedNotShown) {
  const std::string a = dir / "a";
  const std::string b = dir / "b";
  source->respondFor(
      a, {.answers = {accountReading("a@example.com", 91)}, .held = true, .hearsStop = false});
  source->respondFor(b, {.lastAnswer = accountReading("b@example.com", 7), .held = true});
  QSignalSpy dropped(model.get(), &gauge::GaugeModel::answerDropped);

  model->openMailbox(a);
  ASSERT_TRUE(testsupport::eventually([&] { return source->calls().size() == 1; }));
  model->openMailbox(b);
  ASSERT_TRUE(testsupport::eventually([&] {
    QCoreApplication::processEvents();
    return model->hasReading();
  }));
  EXPECT_EQ(model->account(), "b@example.com");

  source->releaseFor(a);  // A's answer arrives now
  ASSERT_TRUE(dropped.wait(10000));
  EXPECT_EQ(model->account(), "b@example.com");
  EXPECT_EQ(model->trayPercent(), 7);
  EXPECT_TRUE(model->busy()) << "B's request still runs";

  source->releaseFor(b);  // B's helper: no answer in time
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_EQ(model->account(), "b@example.com");
  EXPECT_EQ(model->failure(), gauge::ClientFailure{ClientFailure::Kind::noAnswer});
  ASSERT_EQ(source->calls().size(), 2u);
  EXPECT_EQ(source->calls()[1].mailbox, b);
  EXPECT_EQ(gauge::GaugeSettings(QString::fromStdString(settingsFile())).mailbox(), b);
}

TEST_F(GaugeModelTest, SwitchingTheMailboxStopsTheOutstandingWait) {
  const std::string a = dir / "a";
  const std::string b = dir / "b";
  source->respondFor(a, {.held = true});
  source->respondFor(b, {.answers = {accountReading("b@example.com", 7)}});
  model->openMailbox(a);
  ASSERT_TRUE(testsupport::eventually([&] { return source->calls().size() == 1; }));
  model->openMailbox(b);
  ASSERT_TRUE(waitForReading(*model));
  // The stop is asked for at the switch; A's worker sees it on its own thread, which may
  // wake after B's answer is in.
  EXPECT_TRUE(
      testsupport::eventually([&] { return source->stopped() == std::vector<std::string>{a}; }));
  EXPECT_EQ(model->account(), "b@example.com");
  // Back to A: an earlier errand of A's is not mistaken for the new one's.
  source->respondFor(a, {.answers = {accountReading("a@example.com", 91)}});
  model->openMailbox(a);
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_EQ(model->account(), "a@example.com");
}

// Every access to the mailbox stalls on a FIFO no one writes: the model's calls return at
// once and the GUI thread goes on serving its events. Were a look made on the GUI thread,
// start() itself would never return.
TEST_F(GaugeModelTest, AMailboxWhoseEveryAccessBlocksLeavesTheGuiThreadFree) {
  const std::string fifo = dir / "stalling";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  source->setLastAnswer(reading(0));
  source->blockEveryAccessOn(fifo);

  model->start();
  model->refresh();
  model->openMailbox(dir / "other");
  EXPECT_TRUE(model->busy());
  bool served = false;
  QTimer::singleShot(0, [&] { served = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, 5000));
  EXPECT_FALSE(model->hasReading());

  // The first mailbox's look, abandoned, and the other's look and request go on once the
  // FIFO gives.
  QSignalSpy dropped(model.get(), &gauge::GaugeModel::answerDropped);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        source->releaseBlocked();
        return !model->busy() && dropped.count() == 1;
      },
      10000));
  EXPECT_TRUE(model->hasReading());
  EXPECT_EQ(source->calls().size(), 1u);
  EXPECT_EQ(source->calls()[0].mailbox, dir / "other");
}

}  // namespace
}  // namespace gaugetest
