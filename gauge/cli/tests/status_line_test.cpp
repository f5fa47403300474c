// The status line over mailboxes in each state, at a fixed time: what it prints and whether
// it leaves a new request behind.

#include <filesystem>

#include <gtest/gtest.h>

#include "gauge/cli/lumogauge.h"
#include "gauge/client/tests/planted_mailbox.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

using gaugetest::PlantedMailbox;

// Milliseconds since the epoch. The same value goes to the client's clock and to statusLine, so
// both work out ages from one moment.
constexpr double kStatusNow = 1772340000000;
// Shared by planted requests and answers, which makes an answer belong to the request planted with
// it.
const std::string kId = "0F9E8D7C-1111-4222-8333-444455556666";

// One mailbox state and its outcome. The plant function writes the files, line is the exact text
// without a newline, and asks tells whether the request id must have changed afterwards.
struct StatusCase {
  std::string name;
  std::function<void(PlantedMailbox&)> plant;
  std::string line;
  bool asks;  // a new request is left behind
  Language language = Language::english;
};

const StatusCase kStatusCases[] = {
    {.name = "fresh_reading_shown_without_asking",
     .plant =
         [](PlantedMailbox& box) {
           // The request is 500 ms older than its reading, as if the helper had taken that long to
           // answer.
           box.plantRequest(kId, kStatusNow - 20500);
           box.plantReading(kId, kStatusNow - 20000);
         },
     .line = "5h 38% · 7d 12% · 7d Opus 4%",
     .asks = false},
    {.name = "reading_over_a_minute_old_shown_and_asked_again",
     .plant =
         [](PlantedMailbox& box) {
           box.plantRequest(kId, kStatusNow - 61500);
           box.plantReading(kId, kStatusNow - 61000);
         },
     .line = "5h 38% · 7d 12% · 7d Opus 4%",
     .asks = true},
    {.name = "stale_reading_marked",
     .plant = [](PlantedMailbox& box) { box.plantReading(kId, kStatusNow - 11 * 60000); },
     .line = "5h 38% · 7d 12% · 7d Opus 4% (stale)",
     .asks = true},
    {.name = "reading_without_limits_says_so",
     .plant =
         [](PlantedMailbox& box) {
           // An empty utilization object decodes to a reading with neither windows nor limits.
           // That is an answer and not an error, so nothing new is asked.
           box.plantReading(kId,
                            gaugetest::usageDocument(kStatusNow - 1000, "a@example.com", "{}"));
         },
     .line = "lumoGauge: no limits reported",
     .asks = false},
    {.name = "failure_answered_recently_in_words",
     .plant =
         [](PlantedMailbox& box) {
           // The failure is planted without a time of its own; the request's is the only one this
           // row sets.
           box.plantRequest(kId, kStatusNow - 20000);
           box.plantFailure(kId, "account_missing");
         },
     .line = "lumoGauge: not signed in",
     .asks = false},
    {.name = "failure_in_chinese",
     .plant =
         [](PlantedMailbox& box) {
           box.plantRequest(kId, kStatusNow - 20000);
           box.plantFailure(kId, "limits_not_applicable");
         },
     .line = "lumoGauge: 无速率限制",
     .asks = false,
     .language = Language::chinese},
    {.name = "empty_mailbox_asks_and_waits",
     .plant = [](PlantedMailbox&) {},
     .line = "lumoGauge: waiting for a reading",
     .asks = true},
    {.name = "young_unanswered_request_is_waited_for",
     .plant = [](PlantedMailbox& box) { box.plantRequest(kId, kStatusNow - 10000); },
     .line = "lumoGauge: waiting for a reading",
     .asks = false},
    {.name = "request_unanswered_for_40s_means_no_helper",
     .plant = [](PlantedMailbox& box) { box.plantRequest(kId, kStatusNow - 40000); },
     .line = "lumoGauge: helper not running",
     .asks = false},
    {.name = "abandoned_request_asked_again",
     .plant = [](PlantedMailbox& box) { box.plantRequest(kId, kStatusNow - 100000); },
     .line = "lumoGauge: helper not running",
     .asks = true},
    {.name = "unreadable_answer",
     .plant = [](PlantedMailbox& box) { box.plant("response.json", common::Json::array()); },
     .line = "lumoGauge: unreadable answer",
     .asks = true},
};

// GoogleTest builds a new fixture object for each row, so a row starts with its own mailbox and
// sees no files from the row before.
class StatusLineRows : public testing::TestWithParam<StatusCase> {
 protected:
  PlantedMailbox box_;
  FixedClock clock_{kStatusNow};
};

TEST_P(StatusLineRows, PrintsTheLineAndAsksOnlyWhenDue) {
  const StatusCase& row = GetParam();
  row.plant(box_);
  const std::string before = box_.requestId();
  MailboxClient client(box_.mailbox(), box_.home(), clock_);
  EXPECT_EQ(statusLine(client, kStatusNow, row.language), row.line);
  EXPECT_EQ(box_.requestId() != before, row.asks) << box_.requestId();
}

INSTANTIATE_TEST_SUITE_P(All, StatusLineRows, testing::ValuesIn(kStatusCases),
                         testsupport::CaseName());

TEST(StatusLine, MissingMailboxSaysNotInstalledAndCreatesNothing) {
  PlantedMailbox box;
  FixedClock clock(kStatusNow);
  MailboxClient client(box.beside("absent"), box.home(), clock);
  EXPECT_EQ(statusLine(client, kStatusNow, Language::english), "lumoGauge: helper not installed");
  EXPECT_EQ(statusLine(client, kStatusNow, Language::chinese), "lumoGauge: 助手未安装");
  EXPECT_FALSE(std::filesystem::exists(box.beside("absent")));
}

TEST(StatusLine, AfterAnUninstallTheLastReadingIsNotShownNorAskedAgain) {
  PlantedMailbox box;
  FixedClock clock(kStatusNow);
  box.plantRequest(kId, kStatusNow - 11 * 60000);
  box.plantReading(kId, kStatusNow - 11 * 60000);
  box.uninstall();
  MailboxClient client(box.mailbox(), box.home(), clock);
  EXPECT_EQ(statusLine(client, kStatusNow, Language::english), "lumoGauge: helper not installed");
  EXPECT_EQ(box.requestId(), kId);
}

}  // namespace
}  // namespace gauge
