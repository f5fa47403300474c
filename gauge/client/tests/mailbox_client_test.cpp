// The mailbox client over a mailbox whose files the test plants and answers itself, with a
// fixed clock: when it asks, what it writes, which answer it takes.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/uuid.h"
#include "gauge/client/display_text.h"
#include "gauge/client/mailbox_client.h"
#include "gauge/client/messages.h"
#include "gauge/client/tests/planted_mailbox.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace gauge {
namespace {

using namespace std::chrono_literals;
using common::Json;
using Kind = ClientFailure::Kind;

// In milliseconds. Planted times are offsets from it and the clock never moves, so ages are exact:
// kNow - 31000 is 31 s old however slowly the test runs.
constexpr double kNow = 1772340000000;
const std::string kOtherId = "6F1D2C3B-4A59-4E8D-9C7B-0A1B2C3D4E5F";

class MailboxClientTest : public testing::Test {
 protected:
  std::string mailbox() const { return box_.mailbox(); }
  std::string file(const std::string& name) const { return box_.file(name); }
  std::string requestId() const { return box_.requestId(); }

  // Answers, from another thread, the first request.json whose id is not `known`.
  std::jthread answerNextRequest(std::string known,
                                 std::function<void(const std::string&)> answer) {
    // The returned thread must be kept in a local of the test: its destructor joins, which happens
    // before the fixture's members that the thread uses are destroyed.
    return std::jthread([this, known, answer] {
      std::string id;
      // A failed ASSERT leaves only this lambda, so when no new request appears within 20 s the
      // answer is never planted and the test body goes on to its own timeout. Passing "" as
      // `known` accepts the first request with an id.
      ASSERT_TRUE(testsupport::eventually(
          [&] {
            id = requestId();
            return !id.empty() && id != known;
          },
          20s));
      answer(id);
    });
  }

  gaugetest::PlantedMailbox box_;
  FixedClock clock_{kNow};
  MailboxClient client_{mailbox(), box_.home(), clock_};
};

// One state of the mailbox and whether a status line step should then write a request. `plant`
// runs against a fresh, empty mailbox.
struct DueCase {
  std::string name;
  std::function<void(gaugetest::PlantedMailbox&)> plant;
  bool asks;
};

class MailboxClientDue : public MailboxClientTest, public testing::WithParamInterface<DueCase> {};

const std::string kAnsweredId = "0F9E8D7C-1111-4222-8333-444455556666";

// The cases sit on both sides of the limits. An answer 30 s old holds back a new request, one 61 s
// or 70 s old does not. An unanswered request still holds it back at 70 s but no longer at 100 s.
// A request counts as answered when the response carries the same id, so the ids chosen below
// decide which rule a case exercises.
const DueCase kDueCases[] = {
    {.name = "nothing_yet_asks", .plant = [](gaugetest::PlantedMailbox&) {}, .asks = true},
    {.name = "reading_30s_old_does_not_ask",
     .plant =
         [](gaugetest::PlantedMailbox& t) {
           t.plantRequest(kAnsweredId, kNow - 31000);
           t.plantReading(kAnsweredId, kNow - 30000);
         },
     .asks = false},
    {.name = "reading_61s_old_asks",
     .plant =
         [](gaugetest::PlantedMailbox& t) {
           t.plantRequest(kAnsweredId, kNow - 62000);
           t.plantReading(kAnsweredId, kNow - 61000);
         },
     .asks = true},
    {.name = "failure_answered_30s_ago_does_not_ask",
     .plant =
         [](gaugetest::PlantedMailbox& t) {
           // A failure response carries no time of its own, so the only time written in the
           // mailbox is the request's: 30 s ago here, 70 s ago in the next case.
           t.plantRequest(kAnsweredId, kNow - 30000);
           t.plantFailure(kAnsweredId, "account_missing");
         },
     .asks = false},
    {.name = "failure_answered_70s_ago_asks",
     .plant =
         [](gaugetest::PlantedMailbox& t) {
           t.plantRequest(kAnsweredId, kNow - 70000);
           t.plantFailure(kAnsweredId, "account_missing");
         },
     .asks = true},
    {.name = "pending_request_does_not_ask_even_with_an_old_reading",
     .plant =
         [](gaugetest::PlantedMailbox& t) {
           // The ids differ, so the response does not answer the request. The reading, 600 s old,
           // would call for a new request by itself; the 70 s old pending one must win.
           t.plantReading(kAnsweredId, kNow - 600000);
           t.plantRequest(kOtherId, kNow - 70000);
         },
     .asks = false},
    {.name = "request_abandoned_for_100s_asks",
     .plant = [](gaugetest::PlantedMailbox& t) { t.plantRequest(kOtherId, kNow - 100000); },
     .asks = true},
    {.name = "reading_dated_ahead_is_not_fresh",
     .plant =
         [](gaugetest::PlantedMailbox& t) {
           // The request is answered and 120 s old, so it holds nothing back. The reading's age
           // comes out as -120 s, which a plain "younger than a minute" comparison would accept as
           // fresh.
           t.plantRequest(kAnsweredId, kNow - 120000);
           t.plantReading(kAnsweredId, kNow + 120000);
         },
     .asks = true},
};

TEST_P(MailboxClientDue, StatusLineStepAsksOnlyWhenDue) {
  GetParam().plant(box_);
  // Kept as text, so the comparison below also catches a request rewritten with equal content in
  // another layout.
  const auto before = testsupport::readFile(file("request.json"));
  // The result has two layers: the outer one is empty on a failure, the inner one when no request
  // was due. `**written` is the id of the request just written.
  auto written = client_.requestIfDue();
  ASSERT_TRUE(written);
  if (!GetParam().asks) {
    EXPECT_FALSE(*written);
    EXPECT_EQ(testsupport::readFile(file("request.json")), before);
    return;
  }
  ASSERT_TRUE(*written);
  auto r = box_.request();
  ASSERT_TRUE(r);
  // Compares the whole object, so an extra field fails as well as a missing one, and the time must
  // be the injected clock's, not the system's.
  EXPECT_EQ(*r, (Json{{"schemaVersion", 1}, {"requestId", **written}, {"requestedAtMs", kNow}}));
  EXPECT_TRUE(common::isUuid(**written));
  // The hex letters of the id must be upper case; digits and dashes pass.
  for (char c : **written) EXPECT_FALSE(c >= 'a' && c <= 'f') << **written;
  struct stat info {};
  ASSERT_EQ(::stat(file("request.json").c_str(), &info), 0);
  // The mask keeps the setuid, setgid and sticky bits too, so exactly owner read and write is
  // allowed.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Asked once: a second step within the minute sees its own request pending.
  EXPECT_TRUE(client_.requestPending());
  auto again = client_.requestIfDue();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

INSTANTIATE_TEST_SUITE_P(All, MailboxClientDue, testing::ValuesIn(kDueCases),
                         testsupport::CaseName());

TEST_F(MailboxClientTest, AutomaticRefreshWithinTheMinuteGivesTheLastReadingWithoutAsking) {
  box_.plantRequest(kAnsweredId, kNow - 20000);
  box_.plantReading(kAnsweredId, kNow - 19000);
  // With a wait of 0ms the reading can only come from the files already there: the answer is 19 s
  // old, inside the minute, and the unchanged request id shows that nothing was asked.
  auto reading = client_.refresh(Refresh::automatic, 0ms);
  ASSERT_TRUE(reading) << static_cast<int>(reading.error().kind);
  EXPECT_EQ(reading->completedAtMs, kNow - 19000);
  EXPECT_EQ(requestId(), kAnsweredId);
}

TEST_F(MailboxClientTest, ExplicitRefreshAsksEvenWithinTheMinute) {
  box_.plantRequest(kAnsweredId, kNow - 20000);
  box_.plantReading(kAnsweredId, kNow - 19000);
  // The planted request's id is passed as known, so the thread waits for the client's new request
  // instead of answering the old one. The different address then tells the new reading from the
  // planted one.
  auto answer = answerNextRequest(kAnsweredId, [&](const std::string& id) {
    box_.plantReading(id, kNow + 500, "fresh@example.com");
  });
  auto reading = client_.refresh(Refresh::explicitly, 20s);
  ASSERT_TRUE(reading) << static_cast<int>(reading.error().kind);
  EXPECT_EQ(reading->emailAddress, "fresh@example.com");
}

TEST_F(MailboxClientTest, ResponseToAnotherRequestIsIgnored) {
  auto answer = answerNextRequest("", [&](const std::string& id) {
    // A successful reading under a foreign id comes first, and the client's own answer is a
    // failure. Taking the wrong response would therefore return a reading and fail the
    // ASSERT_FALSE below.
    box_.plantReading(kOtherId, kNow, "other@example.com");
    // The client must still be waiting: its own request is unanswered.
    std::this_thread::sleep_for(200ms);
    box_.plantFailure(id, "limits_not_applicable");
  });
  auto reading = client_.refresh(Refresh::explicitly, 20s);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), (ClientFailure{Kind::helperFailed, "limits_not_applicable"}));
}

// A fixed clock that runs `once` the first time it is read: the client reads the clock right
// after it has looked at the mailbox, so an answer planted then arrives while it waits, never
// before it looked (when the request would no longer be pending).
class ClockThatActsOnFirstRead final : public Clock {
 public:
  ClockThatActsOnFirstRead(double nowMs, std::function<void()> once)
      : nowMs_(nowMs), once_(std::move(once)) {}
  double nowMs() const override {
    // call_once runs the action on the first read only, whichever thread makes it, and later reads
    // just return the time. The flag is mutable because nowMs() is const.
    std::call_once(first_, once_);
    return nowMs_;
  }

 private:
  double nowMs_;
  std::function<void()> once_;
  mutable std::once_flag first_;
};

TEST_F(MailboxClientTest, ExplicitRefreshWaitsForAYoungPendingRequestInsteadOfReplacingIt) {
  box_.plantRequest(kOtherId, kNow - 5000);
  ClockThatActsOnFirstRead clock(kNow,
                                 [&] { box_.plantReading(kOtherId, kNow, "pending@example.com"); });
  MailboxClient client(mailbox(), box_.home(), clock);
  auto reading = client.refresh(Refresh::explicitly, 20s);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->emailAddress, "pending@example.com");
  EXPECT_EQ(requestId(), kOtherId);  // never replaced
}

TEST_F(MailboxClientTest, RequestReplacedByALaterOneWaitsForThatOne) {
  auto answer = answerNextRequest("", [&](const std::string&) {
    // Dated 1 ms after the client's own request, with a different id, as if another client had
    // asked over it. The client's own id is never answered, so the refresh can succeed only by
    // following the newer request.
    box_.plantRequest(kOtherId, kNow + 1);
    box_.plantReading(kOtherId, kNow + 2, "later@example.com");
  });
  auto reading = client_.refresh(Refresh::explicitly, 20s);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->emailAddress, "later@example.com");
}

TEST_F(MailboxClientTest, NoHelperTimesOutWithTheRequestLeftInPlace) {
  auto reading = client_.refresh(Refresh::explicitly, 300ms);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().kind, Kind::noAnswer);
  EXPECT_FALSE(requestId().empty());
  // Only request.json: the temporary file of its atomic write is gone.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mailbox())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "request.json"}));
}

TEST_F(MailboxClientTest, StopTokenEndsTheWait) {
  std::stop_source stop;
  auto stopper = answerNextRequest("", [&](const std::string&) { stop.request_stop(); });
  // The stop is requested once the client's request is visible, so it has already asked. The 60s
  // limit is far longer than that should take, so cancelled can only come from the token.
  auto reading = client_.refresh(Refresh::explicitly, 60s, stop.get_token());
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().kind, Kind::cancelled);
}

TEST_F(MailboxClientTest, MissingMailboxIsNotInstalledAndNeverCreated) {
  MailboxClient client(box_.beside("absent"), box_.home(), clock_);
  EXPECT_EQ(client.refresh(Refresh::explicitly, 1s).error().kind, Kind::notInstalled);
  EXPECT_EQ(client.requestIfDue().error().kind, Kind::notInstalled);
  EXPECT_EQ(client.lastAnswer().error().kind, Kind::notInstalled);
  EXPECT_FALSE(std::filesystem::exists(box_.beside("absent")));
}

// An uninstall keeps the mailbox and its last answer; without the installation's own files
// that answer is no helper's, and nothing waits for one.
struct InstallationCase {
  std::string name;
  std::function<void(gaugetest::PlantedMailbox&)> change;
  bool installed;
};

const InstallationCase kInstallationCases[] = {
    {.name = "both_files_installed",
     .change = [](gaugetest::PlantedMailbox&) {},
     .installed = true},
    {.name = "uninstalled_mailbox_with_a_reading",
     .change = [](gaugetest::PlantedMailbox& box) { box.uninstall(); },
     .installed = false},
    {.name = "manifest_gone",
     .change =
         [](gaugetest::PlantedMailbox& box) { std::filesystem::remove(box.file("manifest.json")); },
     .installed = false},
    {.name = "agent_description_gone",
     .change =
         [](gaugetest::PlantedMailbox& box) {
           std::filesystem::remove_all(box.home() + "/.config");
         },
     .installed = false},
    {.name = "manifest_a_directory",
     .change =
         [](gaugetest::PlantedMailbox& box) {
           std::filesystem::remove(box.file("manifest.json"));
           testsupport::makeDirectories(box.file("manifest.json"));
         },
     .installed = false},
};

class InstallationRows : public testing::TestWithParam<InstallationCase> {
 protected:
  gaugetest::PlantedMailbox box_;
  FixedClock clock_{kNow};
};

TEST_P(InstallationRows, OnlyAnInstalledHelpersAnswerIsShownOrAskedFor) {
  box_.plantRequest(kOtherId, kNow - 5000);
  box_.plantReading(kOtherId, kNow - 4000);
  GetParam().change(box_);
  MailboxClient client(box_.mailbox(), box_.home(), clock_);
  const auto last = client.lastAnswer();
  EXPECT_EQ(static_cast<bool>(last), GetParam().installed);
  if (GetParam().installed) return;
  EXPECT_EQ(last.error().kind, Kind::notInstalled);
  // At once, not after the time limit, and without a request of its own.
  const auto asked = client.refresh(Refresh::explicitly, 60s);
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().kind, Kind::notInstalled);
  EXPECT_EQ(client.requestIfDue().error().kind, Kind::notInstalled);
  EXPECT_EQ(box_.requestId(), kOtherId);
}

INSTANTIATE_TEST_SUITE_P(All, InstallationRows, testing::ValuesIn(kInstallationCases),
                         testsupport::CaseName());

TEST_F(MailboxClientTest, AnUninstallWhileWaitingEndsTheWait) {
  auto uninstaller = answerNextRequest("", [&](const std::string&) { box_.uninstall(); });
  auto reading = client_.refresh(Refresh::explicitly, 60s);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().kind, Kind::notInstalled);
}

TEST_F(MailboxClientTest, LastAnswerReadsWhateverResponseIsThere) {
  // No request is planted anywhere in this test: lastAnswer takes the response as it stands, with
  // no id to match. The steps replace response.json in turn, so their order matters.
  EXPECT_EQ(client_.lastAnswer().error().kind, Kind::noReading);
  box_.plantFailure(kOtherId, "account_missing");
  EXPECT_EQ(client_.lastAnswer().error(), (ClientFailure{Kind::helperFailed, "account_missing"}));
  // Claims success but has no result, so it must be reported as invalid, neither as a reading nor
  // as a helper failure.
  box_.plant("response.json",
             Json{{"schemaVersion", 1}, {"requestId", kOtherId}, {"succeeded", true}});
  EXPECT_EQ(client_.lastAnswer().error().kind, Kind::invalidResponse);
  box_.plantReading(kOtherId, kNow - 5);
  ASSERT_TRUE(client_.lastAnswer());
  EXPECT_EQ(client_.lastAnswer()->completedAtMs, kNow - 5);
}

struct HostileCase {
  std::string name;
  // Turns the planted mailbox (a fresh reading answering its request) into another one.
  std::function<void(gaugetest::PlantedMailbox&)> spoil;
  bool refused = true;
  bool rootOnly = false;
};

void chmodOrFail(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

const HostileCase kHostileCases[] = {
    {.name = "mailbox_world_writable",
     .spoil = [](gaugetest::PlantedMailbox& t) { chmodOrFail(t.mailbox(), 0777); }},
    {.name = "mailbox_group_writable",
     .spoil = [](gaugetest::PlantedMailbox& t) { chmodOrFail(t.mailbox(), 0770); }},
    {.name = "mailbox_readable_by_others_is_private_enough",
     .spoil = [](gaugetest::PlantedMailbox& t) { chmodOrFail(t.mailbox(), 0755); },
     .refused = false},
    {.name = "mailbox_is_a_link_to_a_good_one",
     .spoil =
         [](gaugetest::PlantedMailbox& t) {
           std::filesystem::rename(t.mailbox(), t.beside("real"));
           std::filesystem::create_directory_symlink(t.beside("real"), t.mailbox());
         }},
    {.name = "mailbox_is_a_file",
     .spoil =
         [](gaugetest::PlantedMailbox& t) {
           std::filesystem::remove_all(t.mailbox());
           testsupport::writeOwnFile(t.mailbox(), "{}");
         }},
    {.name = "mailbox_of_another_user",
     .spoil = [](gaugetest::PlantedMailbox& t) { testsupport::giveAway(t.mailbox()); },
     .rootOnly = true},
    {.name = "response_is_a_link_to_a_good_one",
     .spoil =
         [](gaugetest::PlantedMailbox& t) {
           std::filesystem::rename(t.file("response.json"), t.beside("response"));
           std::filesystem::create_symlink(t.beside("response"), t.file("response.json"));
         }},
    {.name = "response_of_another_user",
     .spoil = [](gaugetest::PlantedMailbox& t) { testsupport::giveAway(t.file("response.json")); },
     .rootOnly = true},
    {.name = "request_of_another_user",
     .spoil = [](gaugetest::PlantedMailbox& t) { testsupport::giveAway(t.file("request.json")); },
     .rootOnly = true},
    {.name = "response_writable_by_others",
     .spoil = [](gaugetest::PlantedMailbox& t) { chmodOrFail(t.file("response.json"), 0666); }},
    {.name = "response_readable_by_others_is_private_enough",
     .spoil = [](gaugetest::PlantedMailbox& t) { chmodOrFail(t.file("response.json"), 0644); },
     .refused = false},
    {.name = "response_is_a_fifo_refused_without_blocking",
     .spoil =
         [](gaugetest::PlantedMailbox& t) {
           std::filesystem::remove(t.file("response.json"));
           ASSERT_EQ(::mkfifo(t.file("response.json").c_str(), 0600), 0);
         }},
};

class MailboxClientHostile : public MailboxClientTest,
                             public testing::WithParamInterface<HostileCase> {};

TEST_P(MailboxClientHostile, NothingIsReadOrWrittenUnlessPrivate) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  box_.plantRequest(kAnsweredId, kNow - 2000);
  box_.plantReading(kAnsweredId, kNow - 1000);
  GetParam().spoil(box_);
  const auto requestBefore = testsupport::readFile(file("request.json"));

  if (!GetParam().refused) {
    ASSERT_TRUE(client_.lastAnswer());
    EXPECT_EQ(client_.lastAnswer()->completedAtMs, kNow - 1000);
    return;
  }
  const ClientFailure notPrivate{Kind::mailboxNotPrivate, ""};
  EXPECT_EQ(client_.lastAnswer().error(), notPrivate);
  EXPECT_EQ(client_.glance().last.error(), notPrivate);
  EXPECT_EQ(client_.requestIfDue().error(), notPrivate);
  EXPECT_EQ(client_.refresh(Refresh::automatic, 100ms).error(), notPrivate);
  EXPECT_EQ(client_.refresh(Refresh::explicitly, 100ms).error(), notPrivate);
  EXPECT_FALSE(client_.requestPending());
  EXPECT_EQ(testsupport::readFile(file("request.json")), requestBefore);  // nothing written
  EXPECT_EQ(remedyOf(notPrivate), mailbox::Remedy::reinstall);
}

INSTANTIATE_TEST_SUITE_P(All, MailboxClientHostile, testing::ValuesIn(kHostileCases),
                         testsupport::CaseName());

TEST_F(MailboxClientTest, StringsOfTheAnswerAreMadeSafeToShow) {
  box_.plantFailure(kOtherId, "\x1b]0;title\x07" + std::string(100 * 1024, 'x'));
  const ClientFailure failure = client_.lastAnswer().error();
  EXPECT_EQ(failure.kind, Kind::helperFailed);
  EXPECT_EQ(failure.code, displayText(failure.code));
  EXPECT_TRUE(failure.code.starts_with("\uFFFD]0;title\uFFFDxxx")) << failure.code;
  EXPECT_TRUE(failure.code.ends_with("x…"));
}

}  // namespace
}  // namespace gauge
