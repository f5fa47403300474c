// MailboxDaemon driven in-process: a fake probe, a fake wall clock and a captured event log.

#include "helper/runtime/mailbox_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace courier {
namespace {

using namespace std::chrono_literals;
using common::Json;

// The quarter is exactly representable at this size, so kNow + 5001 or kNow - 120000 is exact too:
// the edge rows test the limit itself and not rounding.
constexpr double kNow = 1'767'225'600'000.25;  // the fake clock's reading
// Finite on purpose: a cancellation that does not arrive delays a test by 30 s but cannot hang it.
constexpr auto kForever = 30s;                 // a probe that only ends when cancelled

// The number fills both the first and the last group, so different numbers give different
// identifiers: uuid(0x1000) is 00001000-0000-4000-8000-000000001000. The 36 characters and the
// terminator fit in text.
std::string uuid(unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

std::string upper(std::string text) {
  // The cast to unsigned char comes first because std::toupper is undefined for negative values
  // other than EOF, which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The smallest request the daemon accepts. Changing requestedAtMs while keeping the identifier
// gives new bytes for the same request, which the tests of repeated passes rely on.
std::string requestJson(const std::string& id, double requestedAtMs) {
  return Json{{"schemaVersion", 1}, {"requestId", id}, {"requestedAtMs", requestedAtMs}}.dump();
}

// Identifiers run upwards from uuid(0x1000), so 512 entries end at 0x11ff and stay clear of the
// small numbers used for requests. All entries share one time and therefore age out together.
ConsumedTable takenAt(std::size_t count, double when) {
  ConsumedTable table;
  for (std::size_t i = 0; i < count; ++i) table[uuid(0x1000 + i)] = when;
  return table;
}

// A probe run whose worker ends after `hold`, or at once when the caller cancels it (then
// "cancelled", like the real probe, unless it is told to finish its document regardless).
class FakeRun : public ClaudeProbe::Run {
 public:
  // The thread is started in the constructor body, once every member it touches has been
  // initialised. It gets two stop tokens: its own, which ends the wait, and the caller's, which
  // decides whether the result is "cancelled".
  FakeRun(ClaudeProbe::Outcome outcome, std::chrono::milliseconds hold, bool ignoreStop,
          std::stop_token callerStop)
      : pipe_(*common::makePipe()) {
    worker_ = std::jthread(
        [this, outcome = std::move(outcome), hold, ignoreStop, callerStop](std::stop_token own) {
          std::mutex mutex;
          std::condition_variable_any idle;
          std::unique_lock lock(mutex);
          // The predicate is constantly false, so a spurious wake-up does not end the wait; either
          // `hold` runs out or the worker's own token is stopped. Nothing notifies the condition
          // variable, so a local mutex is enough.
          idle.wait_for(lock, own, hold, [] { return false; });
          // The caller's token is read after the wait, so a stop requested before the run was even
          // created also counts, including with a hold of 0 ms.
          outcome_ = (callerStop.stop_requested() && !ignoreStop)
                         ? ClaudeProbe::Outcome(ClaudeProbe::Failure{"cancelled"})
                         : outcome;
          // The order matters: outcome_ is stored before the atomic flag, and the flag before the
          // byte. Whoever is woken through the pipe therefore finds ready() true and the outcome
          // complete.
          ready_ = true;
          char byte = 1;
          [[maybe_unused]] auto n = ::write(pipe_.write.get(), &byte, 1);
        });
    // If the caller has already stopped, the callback runs right here inside emplace, so worker_
    // must hold the started thread by now.
    cancel_.emplace(callerStop, [this] { worker_.request_stop(); });
  }
  int readyFd() const override { return pipe_.read.get(); }
  bool ready() const override { return ready_; }
  // Joining first makes outcome_ complete even if the caller did not wait for ready(). It can be
  // called once per run, since joining an already joined thread throws.
  ClaudeProbe::Outcome take() override {
    worker_.join();
    return outcome_;
  }

 private:
  // Members are destroyed in reverse order: the callback goes first, then worker_ is stopped and
  // joined, and the pipe is closed last. Moving pipe_ below worker_ would let the thread write to
  // a closed descriptor.
  common::Pipe pipe_;
  std::atomic<bool> ready_ = false;
  ClaudeProbe::Outcome outcome_;
  std::jthread worker_;
  std::optional<std::stop_callback<std::function<void()>>> cancel_;  // gone before worker_
};

Json document() {
  return *common::parseJson(
      R"({"schemaVersion":1,"source":"official_cli","utilization":{"five_hour":12.5}})");
}

// A JSON object whose text is exactly `size` bytes.
Json objectOfSize(std::size_t size) {
  // The empty frame is 10 bytes, so a size of 262144 leaves 262134 letters of padding. The size
  // must be at least 10, or the unsigned subtraction wraps round.
  const std::string frame = R"({"pad":""})";
  return Json{{"pad", std::string(size - frame.size(), 'x')}};
}

// Holds both the daemon and the script for its surroundings. A test sets the script fields, calls
// start(), writes request.json and runs passes by hand, then compares the log, the probe starts
// and the files left in the mailbox.
class MailboxDaemonTest : public testing::Test {
 protected:
  std::string mailbox() const { return dir_ / "mailbox"; }
  std::string file(std::string_view name) const { return common::joinPath(mailbox(), name); }

  // The fake probe launches nothing, so the binary and config paths only need to be recognisable
  // when a test compares what the probe was given.
  Options options() const {
    Options o;
    o.mailbox = mailbox();
    o.binary = "/opt/claude/bin/claude";
    o.config = "/home/user/.claude.json";
    return o;
  }

  // The closures refer to the fixture and not to copies, so changing now_ or outcome_ takes effect
  // in a daemon that already exists. A second daemon made from another call shares the same log
  // and clock.
  MailboxDaemon::Environment environment() {
    MailboxDaemon::Environment e;
    e.now = [this] { return now_; };
    e.log = [this](std::string_view event, std::optional<std::string_view> id,
                   std::optional<std::string_view> code) {
      // Absent parts are left out along with their space, so a rejection without a readable
      // identifier becomes "request_rejected invalid_request".
      std::string line(event);
      if (id) line += " " + std::string(*id);
      if (code) line += " " + std::string(*code);
      events_.push_back(line);
    };
    e.startProbe = [this](ClaudeProbe::Arguments arguments, std::stop_token stop) {
      started_.push_back(arguments);
      // Runs inside the daemon's call to start the probe, before the run exists, so a test can
      // change the mailbox at exactly this point. The outcome and hold are read afterwards, so the
      // hook may still alter them.
      if (duringProbe_) duringProbe_();
      return std::make_unique<FakeRun>(outcome_, hold_, ignoreStop_, stop);
    };
    return e;
  }

  // Anything a test wants the daemon to find at start-up, such as state.json, must be written
  // before this call, because create loads it. The result of mkdir is ignored since such tests
  // have already made the directory.
  void start() {
    ::mkdir(mailbox().c_str(), 0700);  // ours, not the run user's: the daemon runs in-process
    auto created = MailboxDaemon::create(options(), environment());
    ASSERT_TRUE(created) << created.error().code;
    daemon_ = std::move(*created);
  }

  HelperResult<void> pass() {
    // The daemon delegates its waiting to this callback. It really polls the descriptor, so a
    // finished FakeRun wakes it early through its pipe, and otherwise it returns when the given
    // time is over.
    return daemon_->processPending(stop_.get_token(), [this](int fd, std::chrono::milliseconds t) {
      // Stopping from inside a wait means that the probe has already been started. Later waits ask
      // again, which has no effect on a stop source that is already stopped.
      if (stopAtFirstWait_) stop_.request_stop();
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(t.count()));
    });
  }

  // A refused, ignored or failed request still makes a successful pass. An error from the pass
  // means that the daemon itself cannot go on, for example because an answer could not be written.
  void passOk() {
    auto result = pass();
    ASSERT_TRUE(result) << result.error().code;
  }

  void writeRequest(const std::string& id, double requestedAtMs) {
    testsupport::writeOwnFile(file("request.json"), requestJson(id, requestedAtMs));
  }

  // Absent covers both a missing file and text that does not parse, so a half-written response
  // would look like none.
  std::optional<Json> response() const {
    auto text = testsupport::readFile(file("response.json"));
    if (!text) return std::nullopt;
    return common::parseJson(*text);
  }

  // The response's errorCode, "" for a success, absent when there is no response.
  std::optional<std::string> responseCode() const {
    auto r = response();
    if (!r) return std::nullopt;
    // Besides giving the code, this checks that an answer has one shape: a success carries no
    // errorCode and a failure carries no result. A missing "succeeded" is treated as a failure.
    if (r->value("succeeded", false)) {
      EXPECT_FALSE(r->contains("errorCode"));
      return "";
    }
    EXPECT_FALSE(r->contains("result"));
    // The "?" keeps a failure without a code apart from success, which is "", and from every code
    // the tests expect.
    return r->value("errorCode", "?");
  }

  // Reads the file rather than the daemon's memory, so it shows what a restarted daemon would
  // load. Missing and undecodable files both come back as absent.
  std::optional<ConsumedTable> storedState() const {
    auto text = testsupport::readFile(file("state.json"));
    if (!text) return std::nullopt;
    auto decoded = decodeState(*text);
    if (!decoded) return std::nullopt;
    return *decoded;
  }

  // Declared first and therefore removed last, while daemon_ at the end is destroyed first. The
  // daemon thus releases its files before the directory goes and before the fields its closures
  // use.
  testsupport::TempDir dir_{"daemon-unit"};
  double now_ = kNow;
  std::vector<std::string> events_;
  // One entry for each start of the probe, so its size tells how many requests got that far.
  std::vector<ClaudeProbe::Arguments> started_;
  std::function<void()> duringProbe_;
  ClaudeProbe::Outcome outcome_ = document();
  std::chrono::milliseconds hold_ = 0ms;
  bool ignoreStop_ = false;
  bool stopAtFirstWait_ = false;
  // One source serves all passes of a test, and it cannot be reset: once stopped, every later pass
  // sees a stopped token.
  std::stop_source stop_;
  std::unique_ptr<MailboxDaemon> daemon_;
};

// ---- one pass over one request ----

struct PassCase {
  std::string name;
  // Both ends of the window are included: +5000 and -60000 are accepted, while +5001 and -60001
  // give request_expired.
  double offsetMs;                  // requestedAtMs - now
  bool upperCaseId;                 // the request spells its identifier in upper case
  // Entries older than 120000 ms no longer count towards the limit of 512: at an age of exactly
  // 120000 the table is still full, at 120001 there is room. A duplicate is still recognised at an
  // age of 500000, so pruning does not come before that check.
  ConsumedTable state;              // state.json before the daemon starts
  // A document may take 262144 bytes as text; one byte more, or a value that is not an object, is
  // invalid_result. The "\xff" row is an object whose string is not valid UTF-8, so it cannot be
  // written as JSON and ends as helper_failed.
  ClaudeProbe::Outcome outcome;     // what the probe gives
  std::optional<std::string> code;  // the response: "" success, absent none
  std::vector<std::string> events;  // "{id}" stands for the request's identifier
};
// GoogleTest finds this through argument-dependent lookup and prints the row's name in failure
// messages instead of the object's raw bytes.
void PrintTo(const PassCase& row, std::ostream* out) {
  *out << row.name;
}

// Must stay above kPassCases: namespace-scope objects in one source file are initialised in order
// of definition, and the rows copy this string.
const std::string kId = uuid(7);

// Rows: name, offset, upper-case id, state, probe outcome, response code, events.
// clang-format off
const PassCase kPassCases[] = {
    {"success", 0, false, {}, document(), "",
     {"refresh_started {id}", "refresh_finished {id}"}},
    {"future_edge_accepted", 5000, false, {}, document(), "",
     {"refresh_started {id}", "refresh_finished {id}"}},
    {"future_beyond_edge_expired", 5001, false, {}, document(), "request_expired",
     {"request_rejected {id} request_expired"}},
    {"past_edge_accepted", -60000, false, {}, document(), "",
     {"refresh_started {id}", "refresh_finished {id}"}},
    {"past_beyond_edge_expired", -60001, false, {}, document(), "request_expired",
     {"request_rejected {id} request_expired"}},
    {"upper_case_id_answered_as_spelled", 0, true, {}, document(), "",
     {"refresh_started {ID}", "refresh_finished {ID}"}},
    {"duplicate_in_other_letter_case", 0, true, {{kId, kNow - 60000}}, document(), std::nullopt,
     {"request_ignored {ID} duplicate_request"}},
    {"duplicate_even_when_old_enough_to_prune", 0, false, {{kId, kNow - 500000}}, document(),
     std::nullopt, {"request_ignored {id} duplicate_request"}},
    {"busy_at_512", 0, false, takenAt(512, kNow - 1000), document(), "helper_busy",
     {"request_rejected {id} helper_busy"}},
    {"busy_at_512_aged_exactly_retention", 0, false, takenAt(512, kNow - 120000), document(),
     "helper_busy", {"request_rejected {id} helper_busy"}},
    {"accepted_once_the_512_have_aged", 0, false, takenAt(512, kNow - 120001), document(), "",
     {"refresh_started {id}", "refresh_finished {id}"}},
    {"future_dated_entries_are_kept", 0, false, takenAt(512, kNow + 100000), document(),
     "helper_busy", {"request_rejected {id} helper_busy"}},
    {"probe_reason_code_passed_on", 0, false, {}, ClaudeProbe::Failure{"cache_not_refreshed"},
     "cache_not_refreshed", {"refresh_started {id}", "refresh_failed {id} cache_not_refreshed"}},
    {"probe_cancelled_before_start", 0, false, {}, common::Cancelled{}, "cancelled",
     {"refresh_started {id}", "refresh_failed {id} cancelled"}},
    {"output_262144_bytes_accepted", 0, false, {}, objectOfSize(262144), "",
     {"refresh_started {id}", "refresh_finished {id}"}},
    {"output_262145_bytes_invalid_result", 0, false, {}, objectOfSize(262145), "invalid_result",
     {"refresh_started {id}", "refresh_failed {id} invalid_result"}},
    {"output_not_an_object_invalid_result", 0, false, {}, Json::array({1, 2}), "invalid_result",
     {"refresh_started {id}", "refresh_failed {id} invalid_result"}},
    {"output_not_encodable_helper_failed", 0, false, {}, Json{{"a", "\xff"}}, "helper_failed",
     {"refresh_started {id}", "refresh_failed {id} helper_failed"}},
    {"output_too_large_and_not_encodable_invalid_result", 0, false, {},
     Json{{"a", "\xff"}, {"pad", std::string(262144, 'x')}}, "invalid_result",
     {"refresh_started {id}", "refresh_failed {id} invalid_result"}},
    {"output_not_encodable_array_helper_failed", 0, false, {}, Json::array({"\xff"}),
     "helper_failed", {"refresh_started {id}", "refresh_failed {id} helper_failed"}},
};
// clang-format on

class MailboxDaemonPass : public MailboxDaemonTest, public testing::WithParamInterface<PassCase> {};

TEST_P(MailboxDaemonPass, AnswersAndLogs) {
  const PassCase& row = GetParam();
  outcome_ = row.outcome;
  const std::string id = row.upperCaseId ? upper(kId) : kId;
  ::mkdir(mailbox().c_str(), 0700);
  // Written before start() because the table is read when the daemon is created. An empty table
  // writes no file, so those rows also cover a mailbox without state.json.
  if (!row.state.empty()) testsupport::writeOwnFile(file("state.json"), encodeState(row.state));
  start();
  writeRequest(id, kNow + row.offsetMs);
  passOk();

  std::vector<std::string> expected;
  for (std::string line : row.events) {
    for (const char* mark : {"{id}", "{ID}"}) {
      // Both marks are four characters long, which is the length replaced here.
      if (auto at = line.find(mark); at != std::string::npos) line.replace(at, 4, id);
    }
    expected.push_back(line);
  }
  EXPECT_EQ(events_, expected);
  EXPECT_EQ(responseCode(), row.code);
  if (row.code) {
    EXPECT_EQ(response()->value("requestId", ""), id);
  }
  // An absent code does not equal "", so rows without a response skip this block. A row expecting
  // success must hold a document, or std::get throws.
  if (row.code == "") {
    EXPECT_EQ(response()->at("result"), std::get<0>(row.outcome));
  }

  // The first expected event decides which rules apply below. Rows whose probe fails count as
  // probed too: their identifier is used up although no result was given.
  const bool probed = !row.events.empty() && row.events.front().starts_with("refresh_started");
  EXPECT_EQ(started_.size(), probed ? 1u : 0u);
  // With no state.json this is absent, and the else branch reads that as an empty table, which
  // matches rows that start without state.
  auto stored = storedState();
  if (probed) {
    // Pruned to what is recent, plus the new identifier at the time it was taken.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->at(kId), kNow);
    // Only too great an age is excluded. In the row with 512 aged entries all of them are gone and
    // the new identifier alone remains.
    for (const auto& [key, when] : *stored) EXPECT_LE(kNow - when, 120000) << key;
  } else {
    // Refused or ignored requests leave state.json as it was.
    EXPECT_EQ(stored.value_or(ConsumedTable{}), row.state);
  }
}

INSTANTIATE_TEST_SUITE_P(All, MailboxDaemonPass, testing::ValuesIn(kPassCases),
                         testsupport::CaseName());

TEST_F(MailboxDaemonTest, ProbeGetsTheOptionsAndTheRequestedAccount) {
  start();
  testsupport::writeOwnFile(file("request.json"), Json{{"schemaVersion", 1},
                                                       {"requestId", kId},
                                                       {"requestedAtMs", kNow},
                                                       {"expectedAccountId", "acct-1"}}
                                                      .dump());
  passOk();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].binary, options().binary);
  EXPECT_EQ(started_[0].config, options().config);
  EXPECT_EQ(started_[0].profileDirectory, std::nullopt);
  EXPECT_EQ(started_[0].expectedAccountId, "acct-1");
  // options() sets neither a timeout nor a profile directory, so 25 and the absent directory come
  // from the code under test.
  EXPECT_EQ(started_[0].timeout, 25);
}

// ---- what a pass remembers between passes ----

TEST_F(MailboxDaemonTest, SameBytesAreLookedAtOnce) {
  start();
  writeRequest(kId, kNow);
  passOk();
  passOk();
  EXPECT_EQ(started_.size(), 1u);
  // Both events come from the first pass. The second pass over the same bytes adds nothing, not
  // even a request_ignored line.
  EXPECT_EQ(events_.size(), 2u);

  // Same identifier, new bytes: looked at again, and ignored as taken.
  writeRequest(kId, kNow + 1);
  passOk();
  passOk();
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(events_.back(), "request_ignored " + kId + " duplicate_request");
  EXPECT_EQ(events_.size(), 3u);
}

TEST_F(MailboxDaemonTest, BadContentIsLoggedOncePerContent) {
  start();
  testsupport::writeOwnFile(file("request.json"), "{\"schemaVersion\":1}");
  passOk();
  passOk();
  testsupport::writeOwnFile(file("request.json"), "not json");
  passOk();
  // Three passes, but two different contents, so two lines. The events carry no identifier and no
  // response is written, because neither content supplies one to answer.
  EXPECT_EQ(events_, std::vector<std::string>(2, "request_rejected invalid_request"));
  EXPECT_FALSE(response());
}

TEST_F(MailboxDaemonTest, UnreadableIsLoggedOnceUntilItChanges) {
  start();
  testsupport::writeOwnFile(dir_ / "elsewhere.json", requestJson(kId, kNow));
  // The link leads to a well-formed request of our own, so the rejection is due to the link and
  // not to the content behind it.
  ASSERT_EQ(::symlink((dir_ / "elsewhere.json").c_str(), file("request.json").c_str()), 0);
  passOk();
  passOk();
  EXPECT_EQ(events_, std::vector<std::string>{"request_rejected invalid_request"});

  // A real file with the same bytes is a new look (the failed read left the empty marker).
  std::filesystem::remove(file("request.json"));
  passOk();  // absent: nothing, and the marker stays
  writeRequest(kId, kNow);
  passOk();
  EXPECT_EQ(started_.size(), 1u);
  EXPECT_EQ(responseCode(), "");

  // Unreadable again: logged again, once.
  std::filesystem::remove(file("request.json"));
  ASSERT_EQ(::mkdir(file("request.json").c_str(), 0700), 0);
  passOk();
  passOk();
  // Four passes met something unreadable, but one event belongs to the link and one to the
  // directory.
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "request_rejected invalid_request"), 2);
}

// An expired request is answered but its identifier is not recorded, so the sender may use it
// again with a newer time: -60001 is refused, and -59999 then goes through to the probe.
TEST_F(MailboxDaemonTest, ExpiredIsNotTakenAndIsAcceptedOnceFixed) {
  start();
  writeRequest(kId, kNow - 60001);
  passOk();
  EXPECT_EQ(responseCode(), "request_expired");
  EXPECT_FALSE(storedState());
  writeRequest(kId, kNow - 59999);
  passOk();
  EXPECT_EQ(responseCode(), "");
  EXPECT_EQ(started_.size(), 1u);
}

TEST_F(MailboxDaemonTest, BusyRefusalsEndOnceTheOldestAgeOut) {
  ::mkdir(mailbox().c_str(), 0700);
  // Half the table is 100000 ms old and half 10000 ms, which makes 512 entries and a full table.
  // After 20001 ms the ages are 120001 and 30001, so only the first half is dropped.
  ConsumedTable table = takenAt(256, kNow - 100000);
  for (std::size_t i = 0; i < 256; ++i) table[uuid(0x5000 + i)] = kNow - 10000;
  ASSERT_EQ(table.size(), 512u);
  testsupport::writeOwnFile(file("state.json"), encodeState(table));
  start();

  writeRequest(uuid(1), kNow);
  passOk();
  EXPECT_EQ(responseCode(), "helper_busy");

  now_ = kNow + 20001;  // the older half is now more than 120,000 ms old
  writeRequest(uuid(2), now_);
  passOk();
  EXPECT_EQ(responseCode(), "");
  // The 256 younger entries plus uuid(2). The refused uuid(1) left no trace.
  EXPECT_EQ(storedState()->size(), 257u);
}

TEST_F(MailboxDaemonTest, RequestIsRecordedBeforeTheProbeStarts) {
  start();
  std::optional<ConsumedTable> seenByProbe;
  // Reads state.json while the probe is being started. Since the identifier is already on disk, a
  // daemon restarted in the middle of a probe would treat the same request as a duplicate.
  duringProbe_ = [&] { seenByProbe = storedState(); };
  writeRequest(upper(kId), kNow);
  passOk();
  ASSERT_TRUE(seenByProbe);
  EXPECT_EQ(*seenByProbe, (ConsumedTable{{kId, kNow}}));
  EXPECT_EQ(daemon_->consumed(), *seenByProbe);
}

// ---- the watcher and cancellation ----

struct WithdrawCase {
  std::string name;
  std::function<void(const std::string& requestPath)> change;  // done during the probe
};
void PrintTo(const WithdrawCase& row, std::ostream* out) {
  *out << row.name;
}

class MailboxDaemonWithdraw : public MailboxDaemonTest,
                              public testing::WithParamInterface<WithdrawCase> {};

const WithdrawCase kWithdrawCases[] = {
    {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
    {"replaced_by_another_request",
     [](const std::string& path) { testsupport::writeOwnFile(path, requestJson(uuid(8), kNow)); }},
    {"made_undecodable", [](const std::string& path) { testsupport::writeOwnFile(path, "{"); }},
    {"made_unreadable",
     [](const std::string& path) {
       // The original bytes stay reachable through the link, so this row shows that a request
       // counts as withdrawn once it cannot be read directly, whatever the link leads to.
       std::filesystem::rename(path, path + ".old");
       ASSERT_EQ(::symlink((path + ".old").c_str(), path.c_str()), 0);
     }},
};

TEST_P(MailboxDaemonWithdraw, CancelsTheProbeAndStillAnswers) {
  start();
  hold_ = kForever;
  // The change happens before the fake run begins its 30 s hold, and the watcher cancels the run
  // when it no longer finds this request. The answer still names the withdrawn identifier, not the
  // one that may have replaced it.
  duringProbe_ = [this] { GetParam().change(file("request.json")); };
  writeRequest(kId, kNow);
  passOk();
  EXPECT_EQ(events_, (std::vector<std::string>{"refresh_started " + kId,
                                               "refresh_failed " + kId + " cancelled"}));
  EXPECT_EQ(responseCode(), "cancelled");
  EXPECT_EQ(response()->value("requestId", ""), kId);
}

INSTANTIATE_TEST_SUITE_P(All, MailboxDaemonWithdraw, testing::ValuesIn(kWithdrawCases),
                         testsupport::CaseName());

TEST_F(MailboxDaemonTest, ReplacingRequestIsHandledByTheNextPass) {
  start();
  hold_ = kForever;
  duringProbe_ = [this] {
    duringProbe_ = nullptr;
    writeRequest(uuid(8), kNow);
  };
  writeRequest(kId, kNow);
  passOk();
  // The first pass ends by cancellation. The second probe has nobody to cancel it, so it must
  // finish by itself at once.
  hold_ = 0ms;
  passOk();
  EXPECT_EQ(started_.size(), 2u);
  EXPECT_EQ(events_.back(), "refresh_finished " + uuid(8));
  EXPECT_EQ(response()->value("requestId", ""), uuid(8));
}

TEST_F(MailboxDaemonTest, SameIdentifierRewrittenDoesNotCancel) {
  start();
  hold_ = 350ms;  // a few watcher periods
  // The bytes change but the identifier does not, and the watcher goes by the identifier. The next
  // pass then sees unfamiliar bytes, looks again and ignores the request as already taken.
  duringProbe_ = [this] { writeRequest(kId, kNow + 1); };
  writeRequest(kId, kNow);
  passOk();
  EXPECT_EQ(responseCode(), "");
  passOk();
  EXPECT_EQ(events_.back(), "request_ignored " + kId + " duplicate_request");
}

TEST_F(MailboxDaemonTest, StopDuringTheProbeCancelsAndAnswers) {
  start();
  hold_ = kForever;
  stopAtFirstWait_ = true;
  writeRequest(kId, kNow);
  passOk();
  EXPECT_EQ(events_.back(), "refresh_failed " + kId + " cancelled");
  EXPECT_EQ(responseCode(), "cancelled");
}

TEST_F(MailboxDaemonTest, DocumentForAWithdrawnRequestIsCancelled) {
  start();
  // Gone before the watcher's first look: only the check after the probe can see it.
  duringProbe_ = [this] { std::filesystem::remove(file("request.json")); };
  writeRequest(kId, kNow);
  passOk();
  EXPECT_EQ(responseCode(), "cancelled");
}

TEST_F(MailboxDaemonTest, DocumentFinishedAfterStopIsCancelled) {
  start();
  // The token is stopped before the pass begins, yet the run still delivers a document. This
  // covers the daemon's own check after the probe: a finished document is discarded when a stop
  // has been requested.
  ignoreStop_ = true;
  stop_.request_stop();
  writeRequest(kId, kNow);
  passOk();
  EXPECT_EQ(responseCode(), "cancelled");
  EXPECT_EQ(events_.back(), "refresh_failed " + kId + " cancelled");
}

// ---- files that cannot be written ----

// Files larger than `bytes` cannot be written while it lives (EFBIG instead of SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Must come before the limit is lowered, because the default action of SIGXFSZ ends the
    // process. With the signal ignored, the write fails with an error the daemon can handle.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again, and the destructor has to restore it.
    rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(MailboxDaemonTest, UnwritableSuccessIsAnsweredMailboxUnavailable) {
  start();
  // The 4096 bytes of document cannot fit under the limit of 1024, but the short failure answer
  // can, so the daemon is still able to report the failed write in the mailbox.
  outcome_ = objectOfSize(4096);
  std::optional<FileSizeLimit> limit;
  duringProbe_ = [&] { limit.emplace(1024); };  // after the state write, before the response
  writeRequest(kId, kNow);
  passOk();
  // The limit applies to the whole process, GoogleTest's own output files included, so it is
  // lifted before the checks.
  limit.reset();
  EXPECT_EQ(events_.back(), "refresh_failed " + kId + " mailbox_unavailable");
  EXPECT_EQ(responseCode(), "mailbox_unavailable");
}

TEST_F(MailboxDaemonTest, UnwritableFailureResponseEndsTheDaemon) {
  start();
  outcome_ = ClaudeProbe::Failure{"timeout"};
  // A directory in the way blocks the response even when the tests run as root, whom permission
  // bits would not stop.
  duringProbe_ = [this] { ::mkdir(file("response.json").c_str(), 0700); };
  writeRequest(kId, kNow);
  auto result = pass();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "mailbox_unavailable");
  // The failure is not logged, because its answer could not be written. Unlike an unwritable
  // success, there is no smaller answer to fall back on, so the pass returns an error.
  EXPECT_EQ(events_, std::vector<std::string>{"refresh_started " + kId});
}

TEST_F(MailboxDaemonTest, UnwritableRefusalEndsTheDaemon) {
  start();
  ::mkdir(file("response.json").c_str(), 0700);
  writeRequest(kId, kNow + 6000);
  auto result = pass();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "mailbox_unavailable");
  // 6000 ms ahead is beyond the window and would be refused as expired. The empty log shows that a
  // refusal is logged after its response is written, not before.
  EXPECT_TRUE(events_.empty());
}

TEST_F(MailboxDaemonTest, UnwritableStateEndsTheDaemonBeforeProbing) {
  start();
  ::mkdir(file("state.json").c_str(), 0700);
  writeRequest(kId, kNow);
  auto result = pass();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "mailbox_unavailable");
  // The directory is put in place after start(), since at start-up it would already give
  // state_unavailable. A request that cannot be recorded is not probed and logs nothing.
  EXPECT_TRUE(started_.empty());
  EXPECT_TRUE(events_.empty());
}

// ---- the mailbox held by descriptor ----

// After start-up the mailbox is renamed and a link to an open directory put in its place,
// with a valid request in it. Nothing may be read or written through the link.
class MailboxDaemonSwap : public MailboxDaemonTest {
 protected:
  std::string held() const { return dir_ / "held"; }
  std::string planted() const { return dir_ / "planted"; }

  void swapForLink() {
    ASSERT_EQ(::rename(mailbox().c_str(), held().c_str()), 0);
    // The umask may trim this mode, so the chmod that follows sets exactly 0755. A daemon that
    // tightened the directory through the link would then be noticed.
    ASSERT_EQ(::mkdir(planted().c_str(), 0755), 0);
    ::chmod(planted().c_str(), 0755);
    ASSERT_EQ(::symlink(planted().c_str(), mailbox().c_str()), 0);
    // A daemon that followed the path would find work here, and would give itself away by starting
    // a probe or by leaving its own files beside this one.
    testsupport::writeOwnFile(planted() + "/request.json", requestJson(kId, kNow));
  }
};

TEST_F(MailboxDaemonSwap, LinkInPlaceOfTheMailboxStopsTheDaemon) {
  start();
  swapForLink();
  auto result = pass();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "mailbox_unavailable");
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(testsupport::entries(planted()), std::vector<std::string>{"request.json"});
  EXPECT_EQ(testsupport::permissions(planted()), 0755);
}

TEST_F(MailboxDaemonSwap, AnotherDirectoryInPlaceOfTheMailboxStopsTheDaemon) {
  start();
  ASSERT_EQ(::rename(mailbox().c_str(), held().c_str()), 0);
  // A real directory with the same owner and mode as the original is refused as well, so what
  // counts is being the same directory and not merely looking suitable.
  ASSERT_EQ(::mkdir(mailbox().c_str(), 0700), 0);
  writeRequest(kId, kNow);
  auto result = pass();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "mailbox_unavailable");
  EXPECT_EQ(testsupport::entries(mailbox()), std::vector<std::string>{"request.json"});
}

TEST_F(MailboxDaemonSwap, SwapDuringAProbeAnswersInTheHeldDirectoryThenStops) {
  start();
  duringProbe_ = [this] { swapForLink(); };
  writeRequest(kId, kNow);
  // The pass already under way completes, since it works on the directory it holds open. The
  // changed path is noticed by the next pass, which returns the error.
  passOk();
  EXPECT_EQ(testsupport::entries(planted()), std::vector<std::string>{"request.json"});
  // The request left with the held directory, so the probe's answer is "cancelled" there.
  auto answered = testsupport::readFile(held() + "/response.json");
  ASSERT_TRUE(answered);
  EXPECT_NE(answered->find(kId), std::string::npos);
  EXPECT_TRUE(testsupport::exists(held() + "/state.json"));
  auto next = pass();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().code, "mailbox_unavailable");
}

// fchmod on a lock file with a second name would change another of the user's files.
TEST_F(MailboxDaemonTest, LockWithASecondLinkIsRefusedAndLeftAlone) {
  ::mkdir(mailbox().c_str(), 0700);
  std::string other = dir_ / "notes.txt";
  testsupport::writeOwnFile(other, "mine");
  // Differs from the 0600 the daemon gives its lock file, so a change made through the second name
  // would show.
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
  ASSERT_EQ(::link(other.c_str(), file("daemon.lock").c_str()), 0);
  auto created = MailboxDaemon::create(options(), environment());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, "helper_already_running");
  EXPECT_EQ(testsupport::permissions(other), 0644);
}

// ---- construction ----

struct StartCase {
  std::string name;
  std::function<void(const std::string& mailbox)> prepare;
  // All trouble with the lock file shares the code helper_already_running, whether it is held, a
  // link or a directory.
  std::optional<std::string> code;  // absent: starts
};
void PrintTo(const StartCase& row, std::ostream* out) {
  *out << row.name;
}

void writeState(const std::string& mailbox, const std::string& text) {
  ::mkdir(mailbox.c_str(), 0700);
  testsupport::writeOwnFile(mailbox + "/state.json", text);
}

// The fresh row prepares nothing, so create has to make the mailbox itself. A state of 512 entries
// is accepted, while 513 is refused at start-up and not cut down to fit.
const StartCase kStartCases[] = {
    {"fresh_mailbox", [](const std::string&) {}, std::nullopt},
    {"state_with_512_entries",
     [](const std::string& m) { writeState(m, encodeState(takenAt(512, kNow))); }, std::nullopt},
    {"state_with_513_entries",
     [](const std::string& m) { writeState(m, encodeState(takenAt(513, kNow))); },
     "state_unavailable"},
    {"state_not_json", [](const std::string& m) { writeState(m, "{"); }, "state_unavailable"},
    {"state_a_directory",
     [](const std::string& m) {
       ::mkdir(m.c_str(), 0700);
       ::mkdir((m + "/state.json").c_str(), 0700);
     },
     "state_unavailable"},
    {"lock_a_symbolic_link",
     [](const std::string& m) {
       ::mkdir(m.c_str(), 0700);
       // The path resolves to the mailbox's parent, so the link has an existing file of our own as
       // its target and is refused for being a link.
       testsupport::writeOwnFile(m + "/../target", "");
       ASSERT_EQ(::symlink((m + "/../target").c_str(), (m + "/daemon.lock").c_str()), 0);
     },
     "helper_already_running"},
    {"lock_a_directory",
     [](const std::string& m) {
       ::mkdir(m.c_str(), 0700);
       ::mkdir((m + "/daemon.lock").c_str(), 0700);
     },
     "helper_already_running"},
    {"mailbox_a_symbolic_link",
     [](const std::string& m) {
       ::mkdir((m + "-real").c_str(), 0700);
       ASSERT_EQ(::symlink((m + "-real").c_str(), m.c_str()), 0);
     },
     "mailbox_unavailable"},
};

class MailboxDaemonStart : public MailboxDaemonTest,
                           public testing::WithParamInterface<StartCase> {};

// Calls create directly, because start() would turn an expected refusal into a test failure.
// Neither a start nor a refusal writes to the event log.
TEST_P(MailboxDaemonStart, RefusesWhatItCannotTrust) {
  GetParam().prepare(mailbox());
  auto created = MailboxDaemon::create(options(), environment());
  if (GetParam().code) {
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, *GetParam().code);
  } else {
    ASSERT_TRUE(created) << created.error().code;
  }
  EXPECT_TRUE(events_.empty());
}

INSTANTIATE_TEST_SUITE_P(All, MailboxDaemonStart, testing::ValuesIn(kStartCases),
                         testsupport::CaseName());

TEST_F(MailboxDaemonTest, StateIsLoadedInLowerCase) {
  ::mkdir(mailbox().c_str(), 0700);
  testsupport::writeOwnFile(
      file("state.json"),
      Json{{"schemaVersion", 1}, {"consumed", {{upper(kId), kNow - 1}}}, {"extra", true}}.dump());
  // The unknown "extra" member must not prevent loading; a refused state would already fail here.
  start();
  EXPECT_EQ(daemon_->consumed(), (ConsumedTable{{kId, kNow - 1}}));
}

TEST_F(MailboxDaemonTest, OneDaemonPerMailbox) {
  start();
  // Both daemons live in one process, so the lock must also exclude its own process. A classic
  // fcntl record lock belongs to the process and would let the second one in.
  auto second = MailboxDaemon::create(options(), environment());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "helper_already_running");

  daemon_.reset();  // the lock goes with the daemon
  auto third = MailboxDaemon::create(options(), environment());
  EXPECT_TRUE(third);
}

TEST_F(MailboxDaemonTest, LockOfAnotherUserIsRefused) {
  if (!testsupport::testIsRoot()) GTEST_SKIP() << "needs root to give the lock file away";
  ::mkdir(mailbox().c_str(), 0700);
  testsupport::writeOwnFile(file("daemon.lock"), "");
  // Giving a file to another owner needs root, hence the skip above. The number only has to differ
  // from the user running the test.
  ASSERT_EQ(::chown(file("daemon.lock").c_str(), 65534, 65534), 0);
  auto created = MailboxDaemon::create(options(), environment());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code, "helper_already_running");
}

TEST_F(MailboxDaemonTest, LockIsPrivateAndNotInherited) {
  ::mkdir(mailbox().c_str(), 0700);
  testsupport::writeOwnFile(file("daemon.lock"), "");
  ::chmod(file("daemon.lock").c_str(), 0644);
  start();
  struct stat status {};
  ASSERT_EQ(::stat(file("daemon.lock").c_str(), &status), 0);
  // The mask drops the file type but keeps the special bits along with the permissions. The file
  // existed with 0644, so the daemon has to tighten an old lock and not just create new ones
  // privately.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The daemon does not hand out its descriptor, so it is found by the path each open descriptor
    // points to. The kernel reports resolved paths, so the temporary directory's path must contain
    // no links for this to match.
    if (std::filesystem::read_symlink(entry.path(), ec) != file("daemon.lock")) continue;
    found = true;
    int fd = std::stoi(entry.path().filename().string());
    // A child process that inherited the descriptor could keep the lock alive after the daemon has
    // gone.
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  // Without this, a loop that matched no descriptor would pass having checked nothing.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace courier
