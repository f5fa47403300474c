// lumogauge as a user runs it: the built binary, as the run user, against the real helper.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/wall_clock.h"
#include "gauge/client/tests/helper_daemon.h"
#include "gauge/client/tests/planted_mailbox.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using gaugetest::DaemonSettings;
using gaugetest::HelperDaemon;

const std::string kPlantedId = "3C2B1A09-8F7E-4D6C-9B5A-493827161504";

// What one run left behind. The status starts at -1, which none of the tests expects, so a run
// that was not recorded cannot pass for a success.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Each test creates its own HelperDaemon and passes it in; the fixture itself keeps only the run
// counter. A test may therefore run the binary several times against one mailbox and check how the
// runs affect one another.
class LumogaugeProcess : public testing::Test {
 protected:
  // Runs lumogauge with HOME of the helper's home, so it finds the mailbox by itself.
  Finished lumogauge(const HelperDaemon& helper, std::vector<std::string> arguments,
                     std::vector<std::string> extraEnvironment = {},
                     const std::string& input = "") {
    // Numbers the files of a run (out0, err0, then out1, err1), so a later run in the same test
    // does not write over the output of an earlier one.
    const std::string tag = std::to_string(runs_++);
    testsupport::Process::Streams streams;
    // Output goes to plain files, not a terminal, which is why the table test expects no colour
    // codes.
    streams.stdoutPath = helper.path("out" + tag);
    streams.stderrPath = helper.path("err" + tag);
    // Without input the stdin path stays unset and no file is written.
    if (!input.empty()) {
      streams.stdinPath = helper.path("in" + tag);
      testsupport::writeFile(streams.stdinPath, input);
    }
    // The program comes first, as argv[0], so callers list only the arguments after it.
    arguments.insert(arguments.begin(), LUMOGAUGE);
    std::vector<std::string> environment = helper.clientEnvironment();
    // Added at the end without removing anything, so a name that is already present would be
    // listed twice.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    Finished run;
    run.status = testsupport::runToCompletion(arguments, environment, streams, true, 60s);
    // A file that cannot be read counts as empty output, so the tests compare strings without a
    // separate check.
    run.out = testsupport::readFile(streams.stdoutPath).value_or("");
    run.err = testsupport::readFile(streams.stderrPath).value_or("");
    return run;
  }

  // The helper's current answer, read straight from the mailbox. It has no value both when the
  // file is missing and when its text does not parse, so a caller can poll it while an answer is
  // still on its way.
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
  // This configuration holds no account, so the helper answers with the code account_missing
  // instead of a reading.
  HelperDaemon helper(DaemonSettings{.config = R"({"theme":"dark"})"});
  Finished run = lumogauge(helper, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "lumogauge: Not signed in: run claude and sign in. (code: account_missing)\n");
  // The status line puts the failure on stdout in a few words, where the plain command leaves
  // stdout empty and writes to stderr.
  EXPECT_EQ(lumogauge(helper, {"statusline"}).out, "lumoGauge: not signed in\n");

  // The stored failure is reported again from the mailbox, and still as status 1. LANG alone
  // switches the wording, while the code in brackets stays the same in both languages.
  Finished chinese = lumogauge(helper, {"--cached"}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(chinese.status, 1);
  EXPECT_EQ(chinese.err, "lumogauge: 未登录：请运行 claude 并登录。（代码：account_missing）\n");
}

TEST_F(LumogaugeProcess, NoHelperRunningIsStatusThreeWithinTheTimeout) {
  // The mailbox is there but no helper process serves it, so a request stays unanswered.
  HelperDaemon stopped(DaemonSettings{.start = false});
  Finished run = lumogauge(stopped, {"--timeout", "0.3"});
  // Status 3 stands for no helper to answer, be it stopped or not installed; 1 is a failure the
  // helper reported and 2 a usage error.
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("not running"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lumoGauge Helper"), std::string::npos) << run.err;

  // Its request is now pending: the status line says so and does not ask again.
  const auto request = testsupport::readFile(stopped.mailbox() + "/request.json");
  // The request is only moments old, so the line speaks of waiting; that the helper is not running
  // is said only once a request has gone unanswered for longer.
  EXPECT_EQ(lumogauge(stopped, {"statusline"}).out, "lumoGauge: waiting for a reading\n");
  // Compares the whole file, so even a rewritten request with the same id but a new time would be
  // noticed.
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
  // A path that is not created, passed by --mailbox in place of the one found through HOME.
  const std::string elsewhere = stopped.path("no-such-mailbox");
  Finished missing = lumogauge(stopped, {"--mailbox", elsewhere});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("not installed"), std::string::npos) << missing.err;
  EXPECT_EQ(lumogauge(stopped, {"statusline", "--mailbox", elsewhere}).out,
            "lumoGauge: helper not installed\n");
  // Reading from the cache does not soften the result: without a mailbox the status is 3 here too.
  EXPECT_EQ(lumogauge(stopped, {"--mailbox", elsewhere, "--cached"}, {"LC_ALL=zh_CN.UTF-8"}).status,
            3);

  Finished usage = lumogauge(stopped, {"--timeout", "soon"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("lumogauge --help"), std::string::npos) << usage.err;

  Finished help = lumogauge(stopped, {"--help"}, {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(help.status, 0);
  // Help goes to stdout and follows the locale, as the error messages do.
  EXPECT_TRUE(help.out.starts_with("用法：lumogauge")) << help.out;
}

// A mailbox of the run user's that another user or program has tampered with.
struct HostileMailboxCase {
  std::string name;
  std::function<void(const HelperDaemon&)> spoil;
  bool rootOnly = false;
};

common::Json response(const common::Json& result) {
  return {{"schemaVersion", 1}, {"requestId", kPlantedId}, {"succeeded", true}, {"result", result}};
}

common::Json failure(const std::string& code) {
  return {
      {"schemaVersion", 1}, {"requestId", kPlantedId}, {"succeeded", false}, {"errorCode", code}};
}

void plantReading(const HelperDaemon& helper) {
  testsupport::writeFile(helper.mailbox() + "/response.json",
                         response(gaugetest::usageDocument(common::wallClockMs())).dump());
}

const HostileMailboxCase kHostileMailboxCases[] = {
    {.name = "response_owned_by_root",
     .spoil =
         [](const HelperDaemon& helper) {
           testsupport::writeOwnFile(
               helper.mailbox() + "/response.json",
               response(gaugetest::usageDocument(common::wallClockMs())).dump());
           ASSERT_EQ(::chmod((helper.mailbox() + "/response.json").c_str(), 0644), 0);
         },
     .rootOnly = true},
    {.name = "response_linked_to_another_users_file",
     .spoil =
         [](const HelperDaemon& helper) {
           const std::string elsewhere = helper.path("someone-elses.json");
           testsupport::writeOwnFile(
               elsewhere, response(gaugetest::usageDocument(common::wallClockMs())).dump());
           ASSERT_EQ(::chmod(elsewhere.c_str(), 0644), 0);
           ASSERT_EQ(::symlink(elsewhere.c_str(), (helper.mailbox() + "/response.json").c_str()),
                     0);
         }},
    {.name = "mailbox_writable_by_everyone",
     .spoil =
         [](const HelperDaemon& helper) {
           plantReading(helper);
           ASSERT_EQ(::chmod(helper.mailbox().c_str(), 0777), 0);
         }},
};

class LumogaugeHostileMailbox : public LumogaugeProcess,
                                public testing::WithParamInterface<HostileMailboxCase> {};

TEST_P(LumogaugeHostileMailbox, RefusedAlikeInEveryCommand) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root";
  HelperDaemon stopped(DaemonSettings{.start = false});
  GetParam().spoil(stopped);

  Finished cached = lumogauge(stopped, {"--cached"});
  EXPECT_EQ(cached.status, 1);
  EXPECT_EQ(cached.out, "");
  EXPECT_TRUE(cached.err.starts_with("lumogauge: The mailbox is not private")) << cached.err;
  Finished asked = lumogauge(stopped, {"--timeout", "0.3"});
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err, cached.err);
  EXPECT_EQ(lumogauge(stopped, {"--cached", "--json"}).out, "");
  EXPECT_EQ(lumogauge(stopped, {"statusline"}).out, "lumoGauge: mailbox not private\n");
  EXPECT_EQ(lumogauge(stopped, {"statusline"}, {"LANG=zh_CN.UTF-8"}).out,
            "lumoGauge: 信箱不是私有的\n");
  // No request was left in a mailbox others could have prepared.
  EXPECT_FALSE(testsupport::exists(stopped.mailbox() + "/request.json"));
}

INSTANTIATE_TEST_SUITE_P(All, LumogaugeHostileMailbox, testing::ValuesIn(kHostileMailboxCases),
                         testsupport::CaseName());

// What a mailbox of the run user's may say, and what reaches the terminal of it.
struct HostileTextCase {
  std::string name;
  common::Json response;
  std::vector<std::string> arguments;
  int status;
  std::function<void(const Finished&)> check;
};

const std::string kTerminalAttack = "\x1b]0;pwned\x07\x1b[2J\x1b[3J\u009b31m\u202e";
const std::string kReplaced = "\uFFFD";

bool reachesTheTerminalRaw(const std::string& text) {
  for (char c : {'\x1b', '\x07', '\x7f'}) {
    if (text.find(c) != std::string::npos) return true;
  }
  return text.find("\u009b") != std::string::npos || text.find("\u202e") != std::string::npos;
}

const HostileTextCase kHostileTextCases[] = {
    {.name = "controls_in_the_address_table",
     .response = response(gaugetest::usageDocument(common::wallClockMs(), kTerminalAttack + "a@b")),
     .arguments = {"--cached"},
     .status = 0,
     .check =
         [](const Finished& run) {
           EXPECT_FALSE(reachesTheTerminalRaw(run.out)) << run.out;
           EXPECT_NE(run.out.find(kReplaced + "]0;pwned" + kReplaced + kReplaced + "[2J"),
                     std::string::npos)
               << run.out;
         }},
    {.name = "controls_in_the_address_json",
     .response = response(gaugetest::usageDocument(1772344950000, kTerminalAttack + "a@b")),
     .arguments = {"--cached", "--json"},
     .status = 0,
     .check =
         [](const Finished& run) {
           EXPECT_FALSE(reachesTheTerminalRaw(run.out)) << run.out;
           // The same document, escaped.
           EXPECT_EQ(common::parseJson(run.out),
                     gaugetest::usageDocument(1772344950000, kTerminalAttack + "a@b"));
         }},
    {.name = "controls_in_the_error_code",
     .response = failure(kTerminalAttack),
     .arguments = {"--cached"},
     .status = 1,
     .check =
         [](const Finished& run) {
           EXPECT_FALSE(reachesTheTerminalRaw(run.err)) << run.err;
           EXPECT_NE(run.err.find("(code: " + kReplaced + "]0;pwned"), std::string::npos)
               << run.err;
         }},
    {.name = "hundred_kilobyte_error_code_cut",
     .response = failure(std::string(100 * 1024, 'e')),
     .arguments = {"--cached"},
     .status = 1,
     .check =
         [](const Finished& run) {
           EXPECT_LT(run.err.size(), 1000u);
           EXPECT_NE(run.err.find(std::string(255, 'e') + "…)"), std::string::npos) << run.err;
         }},
    {.name = "utilisation_1e20_shown_as_100",
     .response = response(gaugetest::usageDocument(
         common::wallClockMs(), "a@b",
         R"({"five_hour":{"resets_at":"2026-03-01T08:15:30Z","utilization":1e20}})")),
     .arguments = {"--cached"},
     .status = 0,
     .check =
         [](const Finished& run) {
           EXPECT_TRUE(run.out.starts_with("5 hours  ####################  100%  resets "))
               << run.out;
         }},
    {.name = "utilisation_1e20_kept_in_json",
     .response = response(gaugetest::usageDocument(
         common::wallClockMs(), "a@b",
         R"({"five_hour":{"resets_at":"2026-03-01T08:15:30Z","utilization":1e20}})")),
     .arguments = {"--cached", "--json"},
     .status = 0,
     .check =
         [](const Finished& run) {
           EXPECT_NE(run.out.find(R"("utilization":1e+20)"), std::string::npos) << run.out;
         }},
    {.name = "completed_at_minus_1e300_read_at_an_unknown_time",
     .response = response(gaugetest::usageDocument(-1e300)),
     .arguments = {"--cached"},
     .status = 0,
     .check =
         [](const Finished& run) {
           EXPECT_NE(run.out.find("\nsample.user@example.com · read time unknown (stale)\n"),
                     std::string::npos)
               << run.out;
         }},
};

class LumogaugeHostileText : public LumogaugeProcess,
                             public testing::WithParamInterface<HostileTextCase> {};

TEST_P(LumogaugeHostileText, ReachesTheTerminalOnlyMadeSafe) {
  HelperDaemon stopped(DaemonSettings{.start = false});
  testsupport::writeFile(stopped.mailbox() + "/response.json", GetParam().response.dump());
  Finished run = lumogauge(stopped, GetParam().arguments);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  GetParam().check(run);
  // The status line shows the same reading or reason, safe as well.
  Finished line = lumogauge(stopped, {"statusline"});
  EXPECT_EQ(line.status, 0);
  EXPECT_FALSE(reachesTheTerminalRaw(line.out)) << line.out;
  EXPECT_LT(line.out.size(), 400u);
}

INSTANTIATE_TEST_SUITE_P(All, LumogaugeHostileText, testing::ValuesIn(kHostileTextCases),
                         testsupport::CaseName());

}  // namespace
