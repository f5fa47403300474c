// The mailbox client against the real helper daemon and the fake official program.

#include <gtest/gtest.h>

#include "common/json.h"
#include "gauge/client/mailbox_client.h"
#include "gauge/client/messages.h"
#include "gauge/client/tests/helper_daemon.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

using namespace std::chrono_literals;
using common::Json;
using gaugetest::DaemonSettings;
using gaugetest::FilesAsRunUser;
using gaugetest::HelperDaemon;
using Kind = ClientFailure::Kind;

// A bound on waiting for the helper, never a measure of it.
constexpr auto kPatience = 30s;

// Empty both when the file cannot be read and when its text does not parse, so callers assert on
// the result before looking inside.
std::optional<Json> fileJson(const std::string& path) {
  auto text = testsupport::readFile(path);
  return text ? common::parseJson(*text) : std::nullopt;
}

TEST(ClientAgainstHelper, ExplicitRefreshGetsTheHelpersReading) {
  HelperDaemon helper;
  FilesAsRunUser files;
  MailboxClient client(helper.mailbox(), helper.home(), systemClock(), testsupport::runUser().uid);
  auto reading = client.refresh(Refresh::explicitly, kPatience);
  ASSERT_TRUE(reading) << static_cast<int>(reading.error().kind) << " " << reading.error().code;
  EXPECT_EQ(reading->accountUuid, fakeclaude::kAccountUuid);
  EXPECT_EQ(reading->emailAddress, "sample.user@example.com");
  ASSERT_EQ(reading->windows.size(), 2u);
  EXPECT_EQ(reading->windows[0].kind, MeterKind::fiveHour);
  EXPECT_EQ(reading->windows[0].percent, 37.5);
  EXPECT_EQ(reading->limits.size(), 3u);

  auto request = fileJson(helper.mailbox() + "/request.json");
  auto response = fileJson(helper.mailbox() + "/response.json");
  ASSERT_TRUE(request && response);
  EXPECT_EQ(response->at("requestId"), request->at("requestId"));
  EXPECT_EQ(reading->document, response->at("result"));
  EXPECT_EQ(helper.probes(), 1);
}

TEST(ClientAgainstHelper, ResponseToAnotherRequestIsIgnored) {
  HelperDaemon helper;
  // An answer to some earlier request, with a fresh-looking reading of another account.
  Json planted = {
      {"schemaVersion", 1},
      {"requestId", "6F1D2C3B-4A59-4E8D-9C7B-0A1B2C3D4E5F"},
      {"succeeded", true},
      {"result", *common::parseJson(R"({"schemaVersion":1,"completedAtMs":)" +
                                    std::to_string(common::wallClockMs()) +
                                    R"(,"oauthAccount":{"accountUuid":"other"},)"
                                    R"("cachedUsageUtilization":{"utilization":{}}})")}};
  testsupport::writeFile(helper.mailbox() + "/response.json", planted.dump());
  FilesAsRunUser files;
  MailboxClient client(helper.mailbox(), helper.home(), systemClock(), testsupport::runUser().uid);
  auto reading = client.refresh(Refresh::explicitly, kPatience);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->accountUuid, fakeclaude::kAccountUuid);
}

TEST(ClientAgainstHelper, AutomaticRefreshDoesNotAskAgainWithinAMinuteExplicitAlwaysDoes) {
  HelperDaemon helper;
  FilesAsRunUser files;
  MailboxClient client(helper.mailbox(), helper.home(), systemClock(), testsupport::runUser().uid);
  auto first = client.refresh(Refresh::explicitly, kPatience);
  ASSERT_TRUE(first);
  const auto requestBefore = testsupport::readFile(helper.mailbox() + "/request.json");

  auto automatic = client.refresh(Refresh::automatic, kPatience);
  ASSERT_TRUE(automatic);
  EXPECT_EQ(automatic->completedAtMs, first->completedAtMs);
  auto step = client.requestIfDue();
  ASSERT_TRUE(step);
  EXPECT_FALSE(*step);
  EXPECT_EQ(testsupport::readFile(helper.mailbox() + "/request.json"), requestBefore);

  auto second = client.refresh(Refresh::explicitly, kPatience);
  ASSERT_TRUE(second);
  EXPECT_GT(second->completedAtMs, first->completedAtMs);
  EXPECT_EQ(helper.probes(), 2);
}

TEST(ClientAgainstHelper, NoHelperRunningIsNoAnswerWithinTheTime) {
  HelperDaemon installedButStopped(DaemonSettings{.start = false});
  FilesAsRunUser files;
  MailboxClient client(installedButStopped.mailbox(), installedButStopped.home(), systemClock(),
                       testsupport::runUser().uid);
  auto reading = client.refresh(Refresh::explicitly, 500ms);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().kind, Kind::noAnswer);
  EXPECT_FALSE(failureMessage(reading.error(), Language::english).empty());
}

struct FailureCase {
  std::string name;
  DaemonSettings settings;
  std::string code;
  // Added to the wall clock to make the client's time: -120000 stamps the request two minutes in
  // the past, beyond the 60 s within which the helper accepts one.
  double clockOffsetMs = 0;  // the client's clock against the helper's
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure output;
// without it the struct would appear as raw bytes.
void PrintTo(const FailureCase& row, std::ostream* out) {
  *out << row.name;
}

// A well-formed window, so the no_rate_limits row differs from a usable report by its
// rate_limits_available flag. It must stay above kFailureCases: objects in one source file are
// initialised in order of definition, and that array reads this string.
const std::string kWindow = R"({"resets_at":"2026-03-01T08:15:30Z","utilization":1})";

const FailureCase kFailureCases[] = {
    {.name = "initialize_refused",
     .settings = {.scenario = "init_error"},
     .code = "initialize_failed"},
    {.name = "usage_refused", .settings = {.scenario = "usage_error"}, .code = "usage_failed"},
    {.name = "program_asks_back",
     .settings = {.scenario = "control_request"},
     .code = "unexpected_control_request"},
    {.name = "program_writes_text",
     .settings = {.scenario = "non_json"},
     .code = "malformed_response"},
    {.name = "program_exits_at_once",
     .settings = {.scenario = "exit_at_once"},
     .code = "no_response"},
    {.name = "usage_before_initialize",
     .settings = {.scenario = "usage_first"},
     .code = "protocol_order"},
    {.name = "stale_cache", .settings = {.scenario = "stale_cache"}, .code = "cache_not_refreshed"},
    {.name = "cache_removed",
     .settings = {.scenario = "no_cache"},
     .code = "cache_identity_missing"},
    {.name = "cache_of_another_account",
     .settings = {.scenario = "other_account"},
     .code = "account_changed"},
    {.name = "no_rate_limits",
     .settings = {.report = R"({"rate_limits_available":false,"rate_limits":{"five_hour":)" +
                            kWindow + "}}"},
     .code = "limits_not_applicable"},
    {.name = "no_limit_information",
     .settings = {.report = R"({"rate_limits":null})"},
     .code = "limits_unavailable"},
    {.name = "window_of_wrong_type",
     .settings = {.report = R"({"rate_limits":{"five_hour":5}})"},
     .code = "invalid_usage"},
    {.name = "not_signed_in",
     .settings = {.config = R"({"theme":"dark"})"},
     .code = "account_missing"},
    {.name = "official_program_gone",
     .settings = {.claudeBin = "/nonexistent/claude"},
     .code = "binary_missing"},
    {.name = "client_clock_two_minutes_behind",
     .settings = {},
     .code = "request_expired",
     .clockOffsetMs = -120000},
};

// Carries the parameter type and no state: each case starts a helper of its own, so no mailbox
// content passes from one row to the next.
class ClientAgainstHelperFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ClientAgainstHelperFailure, AnswersWithTheCodeAndItsMeaning) {
  const FailureCase& row = GetParam();
  HelperDaemon helper(row.settings);
  FilesAsRunUser files;
  FixedClock clock(common::wallClockMs() + row.clockOffsetMs);
  MailboxClient client(helper.mailbox(), helper.home(), clock, testsupport::runUser().uid);
  auto reading = client.refresh(Refresh::explicitly, kPatience);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), (ClientFailure{Kind::helperFailed, row.code}));
  EXPECT_TRUE(knownHelperCode(row.code));
  // The same answer stays readable without asking again.
  EXPECT_EQ(client.lastAnswer().error(), reading.error());
}

// Each row runs as a test of its own, so one failing scenario does not keep the others from
// running. A new row in kFailureCases is picked up here without further change.
INSTANTIATE_TEST_SUITE_P(All, ClientAgainstHelperFailure, testing::ValuesIn(kFailureCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace gauge
