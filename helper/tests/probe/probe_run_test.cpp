// A run on its worker thread: its outcome, its readiness descriptor, and cancellation before
// and during the run, with no process or thread left behind.

#include <poll.h>

#include <chrono>
#include <stop_token>
#include <variant>

#include <gtest/gtest.h>

#include "helper/probe/probe_failure.h"
#include "helper/tests/probe/probe_fixture.h"

namespace courier::testing {
namespace {

using common::Json;

bool readable(int fd, int waitMs) {
  pollfd entry = {fd, POLLIN, 0};
  return ::poll(&entry, 1, waitMs) == 1;
}

class ProbeRunTest : public ProbeFixture {
 protected:
  void waitForChild() {
    ASSERT_TRUE(testsupport::eventually([this] { return !startedPids().empty(); }));
  }
  std::stop_source stop_;
};

TEST_F(ProbeRunTest, GoodRunSignalsReadinessAndGivesTheDocument) {
  auto run = ClaudeProbe::start(arguments(), stop_.get_token());
  EXPECT_TRUE(readable(run->readyFd(), 10000));
  EXPECT_TRUE(run->ready());
  auto outcome = run->take();
  ASSERT_TRUE(std::holds_alternative<Json>(outcome));
  EXPECT_TRUE(std::get<Json>(outcome).is_object());
  expectNothingLeft();
}

TEST_F(ProbeRunTest, StopBeforeStartStartsNothing) {
  stop_.request_stop();
  auto run = ClaudeProbe::start(arguments(), stop_.get_token());
  EXPECT_TRUE(run->ready());
  EXPECT_TRUE(readable(run->readyFd(), 0));
  EXPECT_TRUE(std::holds_alternative<common::Cancelled>(run->take()));
  EXPECT_TRUE(startedPids().empty());
}

TEST_F(ProbeRunTest, StopDuringRunEndsItAndTheProgram) {
  scenario("ok");
  environment_.set("FAKE_CLAUDE_DELAY_MS", "20000");
  auto run = ClaudeProbe::start(arguments(), stop_.get_token());
  waitForChild();
  stop_.request_stop();
  auto outcome = run->take();
  ASSERT_TRUE(std::holds_alternative<ClaudeProbe::Failure>(outcome));
  // The SIGTERM may end the program before the exchange's next checkpoint sees the flag.
  auto code = std::get<ClaudeProbe::Failure>(outcome).reasonCode;
  EXPECT_TRUE(code == reason::cancelled || code == reason::noResponse ||
              code == reason::malformedResponse)
      << code;
  expectNothingLeft();
}

TEST_F(ProbeRunTest, StopDuringRunIsSeenWhenTheProgramIgnoresTerm) {
  scenario("trap_term");
  auto run = ClaudeProbe::start(arguments(), stop_.get_token());
  waitForChild();
  stop_.request_stop();
  auto outcome = run->take();
  ASSERT_TRUE(std::holds_alternative<ClaudeProbe::Failure>(outcome));
  EXPECT_EQ(std::get<ClaudeProbe::Failure>(outcome).reasonCode, reason::cancelled);
  expectNothingLeft();
}

TEST_F(ProbeRunTest, DroppingARunningRunLeavesNothing) {
  scenario("trap_term");
  {
    auto run = ClaudeProbe::start(arguments(), stop_.get_token());
    waitForChild();
  }
  expectNothingLeft();
}

TEST_F(ProbeRunTest, CancelledBeforeTheSpawnEndsRightAfterIt) {
  // The handler ran before there was a pid to signal: the exchange must look once it has one.
  scenario("silent");
  cancellation_.cancel();
  EXPECT_EQ(probeCode(arguments()), reason::cancelled);
  expectNothingLeft();
}

}  // namespace
}  // namespace courier::testing
