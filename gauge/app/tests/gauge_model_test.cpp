// The model over a scripted reading source: what it asks for and when, what it shows of each
// outcome, and where the hand-over's mailbox goes.

#include <QSignalSpy>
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
  model->start();
  EXPECT_TRUE(model->hasReading());
  EXPECT_FALSE(model->busy());
  EXPECT_TRUE(source->calls().empty());
  EXPECT_EQ(source->lastAnswerMailboxes(), std::vector<std::string>{defaultMailbox()});
  EXPECT_EQ(model->account(), "sample.user@example.com");
  // The fixed clock stands at 06:02 UTC; three minutes earlier is 05:59.
  EXPECT_EQ(model->taken(), "读取于 05:59（3 分钟前）");
  // 37.5 is rounded up to 38 for the icon and stays below 50, hence "low".
  EXPECT_EQ(model->trayPercent(), 38);
  EXPECT_EQ(model->trayLevel(), "low");
  // The document holds two windows and three limits, but two of the limits repeat the windows, so
  // only the Opus limit is added.
  ASSERT_EQ(model->gauges().size(), 3);
  const QVariantMap opus = model->gauges()[2].toMap();
  EXPECT_EQ(opus["label"], "7 天 Opus");
  EXPECT_EQ(opus["percentText"], "84%");
  EXPECT_EQ(opus["level"], "high");
  // The fraction keeps the exact 84.25 / 100, while the text above is rounded to whole percent.
  EXPECT_DOUBLE_EQ(opus["fraction"].toDouble(), 0.8425);
}

TEST_F(GaugeModelTest, NothingAnsweredYetIsNotAFailure) {
  // The fake's initial last answer is a noReading failure, which the model has to show as an empty
  // state.
  model->start();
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
  model->start();
  // With no last answer for the new mailbox and its request held back, a reading still shown could
  // only be the old mailbox's.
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
  model->start();
  source->script(failure(ClientFailure::Kind::noAnswer));
  model->refresh();
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_TRUE(model->hasReading());
  EXPECT_TRUE(model->hasFailure());
  EXPECT_TRUE(model->offersInstaller());
  // The reading itself is of age zero, so here the failure alone makes the level "stale".
  EXPECT_EQ(model->trayLevel(), "stale");
  EXPECT_TRUE(model->tooltip().endsWith("\n刷新助手没有运行"));

  source->script(reading(0));
  model->refresh();
  ASSERT_TRUE(waitForReading(*model));
  EXPECT_FALSE(model->hasFailure());
  EXPECT_FALSE(model->offersInstaller());
}

TEST_F(GaugeModelTest, AnOldReadingIsStale) {
  // Eleven minutes is past the limit, whereas the reading of three minutes in the first test still
  // counted as fresh.
  source->setLastAnswer(reading(11 * kMinuteMs));
  model->start();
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
  // The held source ends only through the stop token; a hang here is the fault.
  model.reset();
  // The fake records a call before it looks at the stop token, so an early stop still leaves one
  // call.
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

}  // namespace
}  // namespace gaugetest
