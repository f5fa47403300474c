// quota-courier in daemon mode as a user runs it: the real binary, the fake official program,
// request.json written by hand, response.json and the event lines read back.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/wall_clock.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using common::Json;
using testsupport::Process;

const std::string kIdA = "6f1d2c3b-4a59-4e8d-9c7b-0a1b2c3d4e5f";
// In upper case on purpose, unlike kIdA: it shows that answers keep the request's spelling while
// duplicates are found whatever the letter case.
const std::string kIdB = "7A2E3D4C-5B6A-4F9E-8D7C-1B2C3D4E5F60";

// The codes a probe cancelled mid-run may end with: its own, or what it saw of the child's exit.
const std::set<std::string> kCancelledCodes = {"cancelled", "no_response", "malformed_response"};

class DaemonProcessTest : public testing::Test {
 protected:
  DaemonProcessTest() {
    testsupport::makeDirectories(dir_.home());
    testsupport::makeDirectories(dir_.mailbox());  // as the installer's preparation leaves it
    testsupport::writeFile(dir_.config(), std::string(fakeclaude::kSampleConfig));
  }

  ~DaemonProcessTest() override {
    // Whatever a test did, the daemon is stopped and the fake's pids are checked.
    if (daemon_) stop();
    // Runs after the stop, since the fake may still be alive while the daemon is.
    expectNothingLeft();
  }

  std::string events() const { return dir_ / "events.log"; }
  std::string pidFile() const { return dir_ / "pids"; }

  std::vector<std::string> arguments(bool once = false) const {
    std::vector<std::string> argv = {QUOTA_COURIER, "--mailbox",     dir_.mailbox(), "--claude-bin",
                                     FAKE_CLAUDE,   "--config-file", dir_.config()};
    if (once) argv.push_back("--once");
    return argv;
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> env = {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin",
                                    "FAKE_CLAUDE_PIDFILE=" + pidFile()};
    if (delayMs_ > 0) env.push_back("FAKE_CLAUDE_DELAY_MS=" + std::to_string(delayMs_));
    return env;
  }

  Process::Streams streams(const std::string& stderrPath) const {
    Process::Streams s;
    // The helper's event lines are read from its standard error, so this path is the event log of
    // the run.
    s.stderrPath = stderrPath;
    s.workingDirectory = dir_.path();
    return s;
  }

  // A log of its own keeps the lines of a restarted daemon apart from those of the first one.
  void start(const std::string& log) {
    daemon_.emplace(Process::startAsRunUser(arguments(), environment(), streams(log)));
  }
  void start() { start(events()); }

  // SIGTERM, then the exit code (-1 when it did not exit normally within the time).
  int stop(int signal = SIGTERM) {
    // daemon_ must hold a process here.
    daemon_->signal(signal);
    auto status = daemon_->wait(40s);
    EXPECT_TRUE(status) << "the daemon did not stop";
    // Cleared even when the wait timed out, so that the destructor does not try to stop the same
    // process again.
    daemon_.reset();
    return status ? testsupport::exitCode(*status) : -1;
  }

  // Replaced in one step, as the main application must, so no pass sees half a file.
  void writeRequest(const std::string& id, double ageMs = 0) {
    writeRequestText(Json{
        {"schemaVersion", 1}, {"requestId", id}, {"requestedAtMs", common::wallClockMs() - ageMs}}
                         .dump());
  }
  void writeRequestText(const std::string& text) {
    const std::string staging = dir_ / "request.staging";
    testsupport::writeFile(staging, text);
    std::filesystem::rename(staging, dir_.mailbox() + "/request.json");
  }

  // Event lines without their timestamps, each checked for the timestamp's form.
  std::vector<std::string> eventLines(const std::string& path) const {
    static const std::regex stamp(R"(^timestamp=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ event=)");
    std::vector<std::string> lines;
    // A log that does not exist yet reads as no lines, so polling may begin before the daemon has
    // written anything.
    std::istringstream in(testsupport::readFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, stamp)) {
        // Marks the test as failed but goes on, so that the remaining lines can still be compared.
        ADD_FAILURE() << "not an event line: " << line;
        continue;
      }
      // The pattern also consumes "event=", so it is put back in front of what follows the match.
      lines.push_back("event=" + match.suffix().str());
    }
    return lines;
  }
  std::vector<std::string> eventLines() const { return eventLines(events()); }

  bool logged(const std::string& line) const {
    auto lines = eventLines();
    // The whole line must match: a line with an additional code or id does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  void waitForEvent(const std::string& line) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    ASSERT_TRUE(testsupport::eventually([&] { return logged(line); }, 20s))
        << "never logged: " << line;
  }

  std::optional<Json> response() const {
    auto text = testsupport::readFile(dir_.mailbox() + "/response.json");
    return text ? common::parseJson(*text) : std::nullopt;
  }

  bool answered(const std::string& id) const {
    auto r = response();
    // Compares the id exactly as spelled, so a response still there from an earlier request does
    // not count as an answer.
    return r && r->value("requestId", "") == id;
  }

  std::vector<pid_t> fakePids() const {
    std::vector<pid_t> pids;
    std::istringstream in(testsupport::readFile(pidFile()).value_or(""));
    // Reads up to the first thing that is not a number. The tests take the number of pids as the
    // number of probes started.
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

  void expectNothingLeft() const {
    for (pid_t pid : fakePids()) {
      // EXPECT, not ASSERT, so every pid is checked even after one has failed.
      EXPECT_TRUE(testsupport::eventually([pid] { return !testsupport::processAlive(pid); }))
          << "fake official program " << pid << " outlived the daemon";
    }
  }

  testsupport::TestHome dir_{"daemon-process"};
  int delayMs_ = 0;
  std::optional<Process> daemon_;
};

// Two separate --once runs share one event log, hence the two helper_started lines. No
// helper_stopped follows, as that is logged only when a signal ended the loop.
TEST_F(DaemonProcessTest, OncePassAnswersAGoodRequest) {
  // No request yet: one empty pass.
  ASSERT_EQ(testsupport::runToCompletion(arguments(true), environment(), streams(events())), 0);
  writeRequest(kIdB);
  ASSERT_EQ(testsupport::runToCompletion(arguments(true), environment(), streams(events())), 0);

  EXPECT_EQ(eventLines(), (std::vector<std::string>{
                              "event=helper_started",
                              "event=helper_started",
                              "event=refresh_started request_id=" + kIdB,
                              "event=refresh_finished request_id=" + kIdB,
                          }));
  auto r = response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value("requestId", ""), kIdB);  // as the request spelled it
  EXPECT_EQ(r->value("succeeded", false), true);
  EXPECT_FALSE(r->contains("errorCode"));
  const Json& result = r->at("result");
  EXPECT_EQ(result.value("source", ""), "official_cli");
  EXPECT_EQ(result.at("oauthAccount").value("accountUuid", ""), fakeclaude::kAccountUuid);
  // Compared as parsed JSON, so spacing and key order do not matter.
  EXPECT_EQ(result.at("cachedUsageUtilization").at("utilization"),
            *common::parseJson(fakeclaude::kSanitizedUtilization));
  // One probe for two runs: the pass without a request must not start the official program.
  EXPECT_EQ(fakePids().size(), 1u);
}

// A state.json of `count` identifiers taken `ageMs` ago, as an earlier daemon left it.
Json takenState(int count, double ageMs) {
  Json consumed = Json::object();
  for (int i = 0; i < count; ++i) {
    // A UUID text has 36 characters, 37 with the closing NUL, so 40 bytes are enough.
    char id[40];
    // The counter fills the first and last groups, so every id is distinct: i = 10 gives
    // 0000000a-1111-4222-8333-00000000000a.
    std::snprintf(id, sizeof id, "%08x-1111-4222-8333-%012x", i, i);
    consumed[id] = common::wallClockMs() - ageMs;
  }
  return Json{{"schemaVersion", 1}, {"consumed", consumed}};
}

// Declared ahead because the case's prepare function takes the fixture, while the fixture's base
// class needs the complete case type.
class DaemonOncePass;

struct OncePassCase {
  std::string name;
  std::function<void(DaemonOncePass&)> prepare;
  std::optional<std::string> code;  // the response: "" success, absent none
  std::vector<std::string> events;  // after helper_started; "{id}" is kIdB
  bool rootOnly = false;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const OncePassCase& row, std::ostream* out) {
  *out << row.name;
}

class DaemonOncePass : public DaemonProcessTest, public testing::WithParamInterface<OncePassCase> {
 public:
  using DaemonProcessTest::dir_;
  using DaemonProcessTest::writeRequest;
  using DaemonProcessTest::writeRequestText;
  void writeState(const Json& state) {
    testsupport::writeFile(dir_.mailbox() + "/state.json", state.dump());
  }
};

// Carries no request_id, since a request that could not be read or decoded has no id to report.
const std::string kRejected = "event=request_rejected code=invalid_request";
const std::string kProbed[] = {"event=refresh_started request_id={id}",
                               "event=refresh_finished request_id={id}"};

// The clock is driven through the stored times of state.json, never by waiting.
const OncePassCase kOncePassCases[] = {
    {"answered", [](DaemonOncePass& t) { t.writeRequest(kIdB); }, "", {kProbed[0], kProbed[1]}},
    {"unreadable_link",
     [](DaemonOncePass& t) {
       const std::string target = t.dir_.mailbox() + "/elsewhere.json";
       testsupport::writeFile(target, "{}");
       std::filesystem::create_symlink(target, t.dir_.mailbox() + "/request.json");
     },
     std::nullopt,
     {kRejected}},
    {"unreadable_foreign_owner",
     [](DaemonOncePass& t) {
       t.writeRequest(kIdB);
       ASSERT_EQ(::chown((t.dir_.mailbox() + "/request.json").c_str(), 0, 0), 0);
     },
     std::nullopt,
     {kRejected},
     /*rootOnly=*/true},
    {"undecodable",
     [](DaemonOncePass& t) { t.writeRequestText("{\"schemaVersion\":1}"); },
     std::nullopt,
     {kRejected}},
    {"expired",
     [](DaemonOncePass& t) { t.writeRequest(kIdB, 120000); },
     "request_expired",
     {"event=request_rejected request_id={id} code=request_expired"}},
    {"duplicate_in_other_letter_case",
     [](DaemonOncePass& t) {
       Json state = takenState(0, 0);
       std::string lower = kIdB;
       for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       state["consumed"][lower] = common::wallClockMs() - 60000;
       t.writeState(state);
       t.writeRequest(kIdB);
     },
     std::nullopt,
     {"event=request_ignored request_id={id} code=duplicate_request"}},
    {"busy_at_512",
     [](DaemonOncePass& t) {
       t.writeState(takenState(512, 100000));
       t.writeRequest(kIdB);
     },
     "helper_busy",
     {"event=request_rejected request_id={id} code=helper_busy"}},
    {"accepted_once_the_512_have_aged",
     [](DaemonOncePass& t) {
       t.writeState(takenState(512, 130000));
       t.writeRequest(kIdB);
     },
     "",
     {kProbed[0], kProbed[1]}},
};

TEST_P(DaemonOncePass, AnswersAndLogsExactly) {
  const OncePassCase& row = GetParam();
  // Skipped before prepare runs, as its chown would fail for an ordinary user.
  if (row.rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to give a file away";
  row.prepare(*this);
  ASSERT_EQ(testsupport::runToCompletion(arguments(true), environment(), streams(events())), 0);

  std::vector<std::string> expected = {"event=helper_started"};
  // Copied by value, because the replacement below changes the line while the row stays constant.
  for (std::string line : row.events) {
    // Replaces the first "{id}" only, which is 4 characters long; no row has more than one in a
    // line.
    if (auto at = line.find("{id}"); at != std::string::npos) line.replace(at, 4, kIdB);
    expected.push_back(line);
  }
  EXPECT_EQ(eventLines(), expected);
  auto r = response();
  if (!row.code) {
    // The mailbox starts without a response.json, so none now means that this pass wrote none.
    EXPECT_FALSE(r);
  } else {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value("requestId", ""), kIdB);
    // An empty code stands for success, so the flag must be true exactly when the code is empty.
    EXPECT_EQ(r->value("succeeded", false), row.code->empty());
    if (!row.code->empty()) {
      EXPECT_EQ(r->value("errorCode", ""), *row.code);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, DaemonOncePass, testing::ValuesIn(kOncePassCases),
                         testsupport::CaseName());

TEST_F(DaemonProcessTest, RunningDaemonLooksAtEachContentOnce) {
  start();
  std::filesystem::create_symlink(dir_ / "missing.json", dir_.mailbox() + "/request.json");
  waitForEvent(kRejected);
  std::this_thread::sleep_for(1200ms);  // a few passes over the same unreadable file
  std::filesystem::remove(dir_.mailbox() + "/request.json");
  writeRequest(kIdA);
  waitForEvent("event=refresh_finished request_id=" + kIdA);
  std::this_thread::sleep_for(1200ms);  // a few passes over the same answered bytes
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(eventLines(), (std::vector<std::string>{
                              "event=helper_started",
                              kRejected,
                              "event=refresh_started request_id=" + kIdA,
                              "event=refresh_finished request_id=" + kIdA,
                              "event=helper_stopped",
                          }));
  EXPECT_EQ(fakePids().size(), 1u);
}

TEST_F(DaemonProcessTest, SigintWhileIdleStopsCleanly) {
  start();
  // Waits until the daemon is up: a SIGINT that arrived before it blocked its signals would kill
  // it by the default action, and no clean stop could be seen.
  waitForEvent("event=helper_started");
  EXPECT_EQ(stop(SIGINT), 0);
  EXPECT_EQ(eventLines(),
            (std::vector<std::string>{"event=helper_started", "event=helper_stopped"}));
}

TEST_F(DaemonProcessTest, SigtermDuringAProbeAnswersThenStops) {
  // Long enough for the signal to arrive while the fake is still working on its answer.
  delayMs_ = 15000;
  start();
  writeRequest(kIdA);
  waitForEvent("event=refresh_started request_id=" + kIdA);
  // refresh_started can be logged before the child has written its pid, so the pid is awaited as
  // well; the signal then meets a running child.
  ASSERT_TRUE(testsupport::eventually([&] { return !fakePids().empty(); }));
  EXPECT_EQ(stop(SIGTERM), 0);

  auto lines = eventLines();
  // ASSERT, because the lines are indexed below and a shorter list would be read past its end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "event=helper_started");
  EXPECT_EQ(lines[1], "event=refresh_started request_id=" + kIdA);
  const std::string prefix = "event=refresh_failed request_id=" + kIdA + " code=";
  ASSERT_TRUE(lines[2].starts_with(prefix)) << lines[2];
  // What follows the prefix is the bare code. Several are accepted, as it depends on timing
  // whether the cancellation or the child's exit is noticed first.
  EXPECT_TRUE(kCancelledCodes.contains(lines[2].substr(prefix.size()))) << lines[2];
  EXPECT_EQ(lines[3], "event=helper_stopped");
  ASSERT_TRUE(answered(kIdA));
  // The response must carry the same code as the log line, whichever of the accepted codes it was.
  EXPECT_EQ(response()->value("errorCode", ""), lines[2].substr(prefix.size()));
}

struct WithdrawCase {
  std::string name;
  bool replace;  // replaced by request B, or deleted
};
void PrintTo(const WithdrawCase& row, std::ostream* out) {
  *out << row.name;
}

const WithdrawCase kWithdrawCases[] = {{"deleted", false}, {"replaced", true}};

class DaemonWithdraw : public DaemonProcessTest,
                       public testing::WithParamInterface<WithdrawCase> {};

TEST_P(DaemonWithdraw, CancelsTheSlowProbeAndMovesOn) {
  delayMs_ = 15000;
  start();
  writeRequest(kIdA);
  waitForEvent("event=refresh_started request_id=" + kIdA);
  if (GetParam().replace) {
    writeRequest(kIdB);
  } else {
    std::filesystem::remove(dir_.mailbox() + "/request.json");
  }
  ASSERT_TRUE(testsupport::eventually([&] { return answered(kIdA); }, 20s));
  EXPECT_EQ(response()->value("succeeded", true), false);
  EXPECT_TRUE(kCancelledCodes.contains(response()->value("errorCode", ""))) << response()->dump();

  // The replacement is handled by the very next pass (and then cancelled by the stop).
  if (GetParam().replace) waitForEvent("event=refresh_started request_id=" + kIdB);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(eventLines().back(), "event=helper_stopped");
}

INSTANTIATE_TEST_SUITE_P(All, DaemonWithdraw, testing::ValuesIn(kWithdrawCases),
                         testsupport::CaseName());

TEST_F(DaemonProcessTest, SecondDaemonOnTheSameMailboxRefuses) {
  start();
  waitForEvent("event=helper_started");
  const std::string secondLog = dir_ / "second.log";
  // Started without --once, so it returns only because it refuses; exit code 1 and the single line
  // in its own log show that it never reached helper_started.
  EXPECT_EQ(testsupport::runToCompletion(arguments(), environment(), streams(secondLog)), 1);
  EXPECT_EQ(eventLines(secondLog),
            std::vector<std::string>{"event=helper_failed code=helper_already_running"});
  EXPECT_EQ(stop(), 0);
}

// The mailbox renamed and a link put in its place: the running daemon stops rather than
// serve a directory the application no longer reaches, and none starts through the link.
TEST_F(DaemonProcessTest, MailboxSwappedForALinkStopsTheDaemonAndNoneStartsThroughIt) {
  start();
  waitForEvent("event=helper_started");
  const std::string planted = dir_ / "planted";
  testsupport::makeDirectories(planted);
  ASSERT_EQ(::chmod(planted.c_str(), 0755), 0);
  ASSERT_EQ(::rename(dir_.mailbox().c_str(), (dir_ / "held").c_str()), 0);
  ASSERT_EQ(::symlink(planted.c_str(), dir_.mailbox().c_str()), 0);
  writeRequest(kIdA);
  auto status = daemon_->wait(40s);
  ASSERT_TRUE(status) << "the daemon did not stop";
  daemon_.reset();
  EXPECT_EQ(testsupport::exitCode(*status), 1);
  EXPECT_EQ(eventLines(),
            (std::vector<std::string>{"event=helper_started",
                                      "event=helper_failed code=mailbox_unavailable"}));
  EXPECT_EQ(testsupport::entries(planted), std::vector<std::string>{"request.json"});

  const std::string secondLog = dir_ / "second.log";
  EXPECT_EQ(testsupport::runToCompletion(arguments(), environment(), streams(secondLog)), 1);
  EXPECT_EQ(eventLines(secondLog),
            std::vector<std::string>{"event=helper_failed code=mailbox_unavailable"});
  EXPECT_EQ(testsupport::entries(planted), std::vector<std::string>{"request.json"});
}

TEST_F(DaemonProcessTest, RestartedDaemonNeverProbesATakenRequestTwice) {
  delayMs_ = 15000;
  start();
  writeRequest(kIdA);
  waitForEvent("event=refresh_started request_id=" + kIdA);
  ASSERT_TRUE(testsupport::eventually([&] { return !fakePids().empty(); }));

  // Killed mid-probe, the way a crash would end it; its child has a process group of its own.
  ASSERT_EQ(stop(SIGKILL), -1);
  // The killed daemon could not end its child, so the test does it. The pid file's path is unique
  // to this test and serves as the mark by which a child is recognized.
  for (pid_t pid : fakePids())
    testsupport::killIfStillOurs(pid, "FAKE_CLAUDE_PIDFILE=" + pidFile());
  expectNothingLeft();

  const std::string restartLog = dir_ / "restart.log";
  // request.json is still in the mailbox, so the new daemon finds the very request that its
  // predecessor had taken.
  start(restartLog);
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        auto lines = eventLines(restartLog);
        // Waits for two lines of any kind; the exact comparison follows after the stop, when
        // nothing more can be added.
        return lines.size() >= 2;
      },
      20s));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(eventLines(restartLog),
            (std::vector<std::string>{
                "event=helper_started",
                "event=request_ignored request_id=" + kIdA + " code=duplicate_request",
                "event=helper_stopped",
            }));
  // The pid file covers both daemons, so a count of one shows that the restart started no second
  // probe.
  EXPECT_EQ(fakePids().size(), 1u);
}

}  // namespace
