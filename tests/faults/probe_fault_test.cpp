// The official program misbehaving as a process: a child that exits but leaves a grandchild
// holding its output pipe, and a thousand probes in one daemon. Both run in this process, as
// the daemon's own code runs them, with the real probe and a fast fake program.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/uuid.h"
#include "helper/probe/exchange.h"
#include "helper/probe/run_cancellation.h"
#include "helper/runtime/mailbox_daemon.h"
#include "tests/faults/fault_fixtures.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// The program reads the initialize request and exits, leaving a grandchild that ignores
// SIGTERM and keeps standard output open: the end of output never comes, so only the
// deadline ends the exchange, and the stop must end the whole group.
TEST(OrphanedPipe, GrandchildHoldingOutputIsBoundedByTheTimeoutAndKilled) {
  ::signal(SIGPIPE, SIG_IGN);
  testsupport::TempDir dir("orphaned-pipe");
  const std::string pids = dir / "pids";
  const std::string program =
      faults::writeScript(dir, "leaves-grandchild",
                          "read request\n"
                          "sh -c 'trap \"\" TERM; while :; do sleep 1; done' &\n"
                          "echo $! >> '" +
                              pids +
                              "'\n"
                              "exit 0\n");
  courier::RunCancellation cancellation;
  auto result = courier::exchange(program, std::nullopt, 1.0, cancellation);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reasonCode, "timeout");
  auto grandchildren = faults::pidsIn(pids);
  ASSERT_EQ(grandchildren.size(), 1u);
  EXPECT_TRUE(testsupport::eventually([&] { return !testsupport::processAlive(grandchildren[0]); }))
      << "the grandchild outlived the exchange";
  EXPECT_EQ(faults::unreapedChild(), std::nullopt);
}

class ThousandProbes : public testing::Test {
 protected:
  ThousandProbes() {
    ::signal(SIGPIPE, SIG_IGN);
    testsupport::makeDirectories(profile());
    testsupport::writeFile(profile() + "/.claude.json", std::string(fakeclaude::kSampleConfig));
  }

  std::string profile() const { return dir_ / "profile"; }

  courier::Options options() const {
    courier::Options o;
    o.mailbox = dir_ / "mailbox";
    o.binary = FAKE_CLAUDE;
    o.config = profile() + "/.claude.json";
    o.profileDirectory = profile();
    return o;
  }

  courier::MailboxDaemon::Environment environment() {
    courier::MailboxDaemon::Environment e;
    // The daemon's clock runs a second per request, so taken identifiers age out of the
    // two-minute window and the table never fills; the probe itself keeps the real clock.
    e.now = [this] { return now_; };
    e.log = [](std::string_view, std::optional<std::string_view>, std::optional<std::string_view>) {
    };
    return e;
  }

  // One request answered; false (with a failure added) when it was not a success.
  bool probeOnce(courier::MailboxDaemon& daemon) {
    now_ += 1000;
    std::string id = common::newUuid();
    // Ours, not the run user's: the daemon runs in this process.
    std::ofstream(dir_ / "mailbox/request.json", std::ios::trunc)
        << common::Json{{"schemaVersion", 1}, {"requestId", id}, {"requestedAtMs", now_}}.dump();
    auto pass = daemon.processPending(stop_.get_token(), [](int fd, std::chrono::milliseconds t) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(t.count()));
    });
    if (!pass) {
      ADD_FAILURE() << "pass failed: " << pass.error().code;
      return false;
    }
    auto response =
        common::parseJson(testsupport::readFile(dir_ / "mailbox/response.json").value_or(""));
    if (!response || response->value("requestId", "") != id ||
        !response->value("succeeded", false)) {
      ADD_FAILURE() << "not answered with a success: " << (response ? response->dump() : "nothing");
      return false;
    }
    return true;
  }

  testsupport::TempDir dir_{"thousand-probes"};
  double now_ = 1.7e12;
  std::stop_source stop_;
};

TEST_F(ThousandProbes, DescriptorsAndMemoryStayFlatAndNoChildIsLeft) {
  auto created = courier::MailboxDaemon::create(options(), environment());
  ASSERT_TRUE(created) << created.error().code;
  auto& daemon = **created;

  constexpr int kWarmUp = 50;
  constexpr int kProbes = 1000;
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(probeOnce(daemon)) << "probe " << i;
  const std::size_t descriptors = faults::openDescriptors(::getpid());
  const std::size_t resident = faults::residentBytes(::getpid());
  for (int i = kWarmUp; i < kProbes; ++i) {
    ASSERT_TRUE(probeOnce(daemon)) << "probe " << i;
    ASSERT_EQ(faults::unreapedChild(), std::nullopt) << "a child was not reaped, probe " << i;
  }
  EXPECT_EQ(faults::openDescriptors(::getpid()), descriptors);
#if defined(LUMO_SANITIZE)
  // The sanitizer keeps freed memory in quarantine; it checks for leaks itself at exit.
  (void)resident;
#else
  EXPECT_LT(faults::residentBytes(::getpid()), resident + 2 * 1024 * 1024)
      << "resident memory grew over " << kProbes - kWarmUp << " probes";
#endif
}

}  // namespace
