// lumogauge as a user runs it: the built binary, as the run user, against the real helper.

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/wall_clock.h"
#include "gauge/client/tests/helper_daemon.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using gaugetest::DaemonSettings;
using gaugetest::HelperDaemon;

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

class LumogaugeProcess : public testing::Test {
 protected:
  // Runs lumogauge with HOME of the helper's home, so it finds the mailbox by itself.
  Finished lumogauge(const HelperDaemon& helper, std::vector<std::string> arguments,
                     std::vector<std::string> extraEnvironment = {},
                     const std::string& input = "") {
    const std::string tag = std::to_string(runs_++);
    testsupport::Process::Streams streams;
    streams.stdoutPath = helper.path("out" + tag);
    streams.stderrPath = helper.path("err" + tag);
    if (!input.empty()) {
      streams.stdinPath = helper.path("in" + tag);
      testsupport::writeFile(streams.stdinPath, input);
    }
    arguments.insert(arguments.begin(), LUMOGAUGE);
    std::vector<std::string> environment = helper.clientEnvironment();
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    Finished run;
    run.status = testsupport::runToCompletion(arguments, environment, streams, true, 60s);
    run.out = testsupport::readFile(streams.stdoutPath).value_or("");
    run.err = testsupport::readFile(streams.stderrPath).value_or("");
    return run;
  }

  std::optional<common::Json> response(const HelperDaemon& helper) const {
    auto text = testsupport::readFile(helper.mailbox() + "/response.json");
    return text ? common::parseJson(*text) : std::nullopt;
  }

  int runs_ = 0;
};

TEST_F(LumogaugeProcess, TableJsonCachedAndStatusLineAgainstARunningHelper) {
  HelperDaemon helper;

  Finished table = lumogauge(helper, {});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.err, "");
  EXPECT_TRUE(table.out.starts_with("5 hours  ")) << table.out;
  // The helper's document repeats both windows as limits; each is one row.
  EXPECT_NE(table.out.find("\n7 days, Opus  "), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("Session"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\nsample.user@example.com · read "), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << "colour on a file";
  EXPECT_NE(table.out.find("#"), std::string::npos) << "a C locale gets the ASCII bar";

  Finished json = lumogauge(helper, {"--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto answered = response(helper);
  ASSERT_TRUE(answered);
  EXPECT_EQ(json.out, answered->at("result").dump() + "\n");
  EXPECT_EQ(helper.probes(), 2);  // each explicit command asks

  Finished cached = lumogauge(helper, {"--cached", "--json"});
  EXPECT_EQ(cached.status, 0);
  EXPECT_EQ(cached.out, json.out);

  Finished line = lumogauge(helper, {"statusline"}, {}, R"({"session_id":"x","model":{"id":"m"}})");
  EXPECT_EQ(line.status, 0);
  EXPECT_EQ(line.out, "5h 38% · 7d 12% · 7d Opus 4%\n");
  EXPECT_EQ(helper.probes(), 2);  // a fresh reading is not asked for again
}

TEST_F(LumogaugeProcess, StatusLineAsksForAnOldReadingWithoutWaiting) {
  HelperDaemon helper;
  // A reading from 11 minutes ago. Its request is not planted: the running helper would
  // answer that expired request at once and replace the planted reading.
  const double old = common::wallClockMs() - 11 * 60000;
  const std::string id = "3C2B1A09-8F7E-4D6C-9B5A-493827161504";
  auto document = common::parseJson(
      std::string(R"({"schemaVersion":1,"source":"official_cli","completedAtMs":)") +
      std::to_string(old) +
      R"(,"oauthAccount":{"accountUuid":"a"},"cachedUsageUtilization":{"utilization":)"
      R"({"five_hour":{"resets_at":"2026-03-01T08:15:30Z","utilization":12.5}}}})");
  testsupport::writeFile(
      helper.mailbox() + "/response.json",
      common::Json{
          {"schemaVersion", 1}, {"requestId", id}, {"succeeded", true}, {"result", *document}}
          .dump());

  Finished line = lumogauge(helper, {"statusline"});
  EXPECT_EQ(line.status, 0);
  EXPECT_EQ(line.out, "5h 13% (stale)\n");
  // It left a new request behind, which the helper then answers.
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        auto r = response(helper);
        return r && r->value("requestId", "") != id && r->value("succeeded", false);
      },
      30s));
  EXPECT_EQ(lumogauge(helper, {"statusline"}).out, "5h 38% · 7d 12% · 7d Opus 4%\n");
}

TEST_F(LumogaugeProcess, HelperFailureIsStatusOneWithTheCode) {
  HelperDaemon helper(DaemonSettings{.config = R"({"theme":"dark"})"});
  Finished run = lumogauge(helper, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "lumogauge: Not signed in: run claude and sign in. (code: account_missing)\n");
  EXPECT_EQ(lumogauge(helper, {"statusline"}).out, "lumoGauge: not signed in\n");

  Finished chinese = lumogauge(helper, {"--cached"}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(chinese.status, 1);
  EXPECT_EQ(chinese.err, "lumogauge: 未登录：请运行 claude 并登录。（代码：account_missing）\n");
}

TEST_F(LumogaugeProcess, NoHelperRunningIsStatusThreeWithinTheTimeout) {
  HelperDaemon stopped(DaemonSettings{.start = false});
  Finished run = lumogauge(stopped, {"--timeout", "0.3"});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("not running"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lumoGauge Helper"), std::string::npos) << run.err;

  // Its request is now pending: the status line says so and does not ask again.
  const auto request = testsupport::readFile(stopped.mailbox() + "/request.json");
  EXPECT_EQ(lumogauge(stopped, {"statusline"}).out, "lumoGauge: waiting for a reading\n");
  EXPECT_EQ(testsupport::readFile(stopped.mailbox() + "/request.json"), request);
}

// An uninstall removes the installation's own files and keeps the mailbox with its last
// reading: every command says "not installed" at once and none shows that reading.
TEST_F(LumogaugeProcess, AfterAnUninstallNotInstalledAtOnceAndTheLastReadingNotShown) {
  HelperDaemon helper;
  ASSERT_EQ(lumogauge(helper, {}).status, 0);
  const auto answered = testsupport::readFile(helper.mailbox() + "/response.json");
  helper.uninstall();

  // The default time limit is 40 s; the run's own limit of 60 s would show a wait as "not
  // running" instead.
  Finished asked = lumogauge(helper, {});
  EXPECT_EQ(asked.status, 3);
  EXPECT_EQ(asked.out, "");
  EXPECT_EQ(asked.err,
            "lumogauge: The helper is not installed. Install it with lumoGauge Helper, or give "
            "its mailbox with --mailbox.\n");
  Finished cached = lumogauge(helper, {"--cached", "--json"});
  EXPECT_EQ(cached.status, 3);
  EXPECT_EQ(cached.out, "");
  Finished chinese = lumogauge(helper, {"--cached"}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(chinese.status, 3);
  EXPECT_NE(chinese.err.find("助手未安装"), std::string::npos) << chinese.err;
  EXPECT_EQ(lumogauge(helper, {"statusline"}).out, "lumoGauge: helper not installed\n");

  // What the uninstall kept stays as it was: no request was written, the reading remains.
  EXPECT_EQ(testsupport::readFile(helper.mailbox() + "/response.json"), answered);
  EXPECT_EQ(helper.probes(), 1);
}

TEST_F(LumogaugeProcess, AnAccountWithoutRateLimitsSaysWhyAndWhatToDo) {
  HelperDaemon helper(DaemonSettings{
      .report = R"({"rate_limits_available":false,"rate_limits":{"five_hour":{"utilization":1,)"
                R"("resets_at":"2026-03-01T08:15:30Z"}}})"});
  Finished run = lumogauge(helper, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "lumogauge: This account has no rate limits: claude is probably signed in with an API "
            "key, or not signed in. Run claude, type /login and sign in with a Claude subscription "
            "account. (code: limits_not_applicable)\n");
  EXPECT_EQ(lumogauge(helper, {"statusline"}).out, "lumoGauge: no rate limits\n");
  Finished chinese = lumogauge(helper, {"--cached"}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(chinese.status, 1);
  EXPECT_NE(chinese.err.find("API 密钥"), std::string::npos) << chinese.err;
  EXPECT_NE(chinese.err.find("/login"), std::string::npos) << chinese.err;
}

TEST_F(LumogaugeProcess, NotInstalledAndUsageErrors) {
  HelperDaemon stopped(DaemonSettings{.start = false});
  const std::string elsewhere = stopped.path("no-such-mailbox");
  Finished missing = lumogauge(stopped, {"--mailbox", elsewhere});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("not installed"), std::string::npos) << missing.err;
  EXPECT_EQ(lumogauge(stopped, {"statusline", "--mailbox", elsewhere}).out,
            "lumoGauge: helper not installed\n");
  EXPECT_EQ(lumogauge(stopped, {"--mailbox", elsewhere, "--cached"}, {"LC_ALL=zh_CN.UTF-8"}).status,
            3);

  Finished usage = lumogauge(stopped, {"--timeout", "soon"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("lumogauge --help"), std::string::npos) << usage.err;

  Finished help = lumogauge(stopped, {"--help"}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("用法：lumogauge")) << help.out;
}

}  // namespace
