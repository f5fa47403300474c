// The probe against the fake official program: the good document, every reason code, the
// output limits at their boundaries, and the checks made before any child starts.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "helper/probe/probe_failure.h"
#include "helper/tests/probe/probe_fixture.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"

namespace courier::testing {
namespace {

using common::Json;

// Text that does not parse becomes a null value, so a bad constant shows up as a failed comparison
// and not as an exception in the middle of a test.
Json parsed(std::string_view text) {
  return common::parseJson(text).value_or(Json());
}

class ClaudeProbeTest : public ProbeFixture {};

TEST_F(ClaudeProbeTest, GoodRunReturnsTheExactDocument) {
  auto document = probe(arguments());
  ASSERT_TRUE(document) << document.error().reasonCode;
  const Json& value = *document;
  const Json& cache = value["cachedUsageUtilization"];
  double completedAtMs = value["completedAtMs"].get<double>();
  double fetchedAtMs = cache["fetchedAtMs"].get<double>();
  // The two times change from run to run, so they are held against each other: the fetch may not
  // come after completion, nor more than 60000 ms before it. With completion at 1000000, a fetch
  // at 940000 passes and one at 939999 fails.
  EXPECT_LE(fetchedAtMs, completedAtMs);
  EXPECT_LE(completedAtMs - fetchedAtMs, 60000);

  // The times are copied from the document itself, having been bounded above. The rest comes from
  // constants, so an extra or a missing member makes the comparison fail.
  Json expected = {{"cachedUsageUtilization",
                    {{"accountUuid", fakeclaude::kAccountUuid},
                     {"fetchedAtMs", fetchedAtMs},
                     {"utilization", parsed(fakeclaude::kSanitizedUtilization)}}},
                   {"completedAtMs", completedAtMs},
                   {"oauthAccount", parsed(fakeclaude::kSampleIdentity)},
                   {"schemaVersion", 1},
                   {"source", "official_cli"}};
  // Text is compared rather than values, so the written form of the document counts as well as its
  // content.
  EXPECT_EQ(common::dumpJson(*document), common::dumpJson(expected));
  // Compared with the constant directly, without the detour through parsed(), so the constant
  // itself is shown to be in the dumped form.
  EXPECT_EQ(common::dumpJson(cache["utilization"]), fakeclaude::kSanitizedUtilization);
  expectNothingLeft();
}

// Rows are filled in by position. One that needs report or timeout must therefore write out the
// defaults before it, which is why some rows carry -1 and nullptr.
struct ExchangeCase {
  const char* name;
  const char* scenario;
  std::string_view expected;  // empty: a document
  long bytes = -1;            // FAKE_CLAUDE_BYTES, unset when negative
  // Text for FAKE_CLAUDE_REPORT; null leaves the variable unset.
  const char* report = nullptr;
  // Seconds. The rows that can end only by running out of time use 0.3 to stay quick.
  double timeout = 10;
};

const ExchangeCase kExchangeCases[] = {
    {"initialize_error", "init_error", reason::initializeFailed},
    {"usage_answer_first", "usage_first", reason::protocolOrder},
    {"usage_error", "usage_error", reason::usageFailed},
    {"control_request_from_program", "control_request", reason::unexpectedControlRequest},
    {"non_json_then_exit", "non_json", reason::malformedResponse},
    {"other_json_then_exit", "other_json_only", reason::noResponse},
    {"exits_at_once", "exit_at_once", reason::noResponse},
    {"silent_until_deadline", "silent", reason::timeout, -1, nullptr, 0.3},
    {"traps_term_until_deadline", "trap_term", reason::timeout, -1, nullptr, 0.3},
    {"stale_cache", "stale_cache", reason::cacheNotRefreshed},
    {"cache_in_future", "future_cache", reason::cacheNotRefreshed},
    {"cache_of_other_account", "other_account", reason::accountChanged},
    {"no_cache", "no_cache", reason::cacheIdentityMissing},
    {"cache_differs", "cache_differs", reason::cacheNotRefreshed},
    {"answer_names_other_account", "answer_other_account", reason::accountChanged},
    {"account_switched_during_run", "account_switch", reason::accountChanged},
    {"no_final_newline", "no_final_newline", ""},
    {"initialize_answered_twice", "repeat_init", ""},
    {"answers_in_one_write", "batched", ""},
    {"answer_split_over_reads", "split", ""},
    {"grandchild_left_in_group", "grandchild", ""},
    {"stdout_exactly_4_mib", "stdout_flood", "", 4194304},
    {"stdout_one_byte_over", "stdout_flood", reason::stdoutLimit, 4194305},
    {"answer_before_limit_in_a_write_past_it", "answer_near_limit", ""},
    {"line_exactly_1_mib", "long_line", "", 1048576},
    {"line_one_byte_over", "long_line", reason::stdoutLineLimit, 1048577},
    {"unfinished_line_exactly_1_mib", "long_unfinished", "", 1048576},
    {"unfinished_line_one_byte_over", "long_unfinished", reason::stdoutLineLimit, 1048577},
    {"stderr_exactly_64_kib", "stderr_flood", "", 65536},
    {"stderr_one_byte_over", "stderr_flood", reason::stderrLimit, 65537},
    {"limits_not_applicable", "ok", reason::limitsNotApplicable, -1,
     R"({"rate_limits_available":false,"rate_limits":{"five_hour":{"utilization":1,"resets_at":"2026-03-01T08:15:30Z"}}})"},
    {"no_rate_limits", "ok", reason::limitsUnavailable, -1, R"({"rate_limits":null})"},
    {"negative_utilization", "ok", reason::invalidUsage, -1,
     R"({"rate_limits":{"five_hour":{"utilization":-1,"resets_at":"2026-03-01T08:15:30Z"}}})"},
};

class ExchangeOutcome : public ProbeFixture, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeOutcome, GivesItsCodeAndLeavesNothingRunning) {
  const ExchangeCase& row = GetParam();
  scenario(row.scenario);
  // Zero would be a real size, so only a negative number means that the variable is not set.
  if (row.bytes >= 0) environment_.set("FAKE_CLAUDE_BYTES", std::to_string(row.bytes));
  if (row.report) environment_.set("FAKE_CLAUDE_REPORT", row.report);
  auto args = arguments();
  args.timeout = row.timeout;
  EXPECT_EQ(probeCode(args), row.expected);
  // Some codes, accountChanged among them, can also come from the checks made before a child
  // starts. A recorded process proves that this outcome came from the exchange.
  EXPECT_FALSE(startedPids().empty());
  // Holds for every row, also where the program ignores the request to end or leaves a grandchild
  // behind.
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(All, ExchangeOutcome, ::testing::ValuesIn(kExchangeCases),
                         testsupport::CaseName());

// Checks made before the exchange: a refusal here must start no child at all.
class InputsFixture : public ProbeFixture {
 public:
  using ProbeFixture::configPath;
  using ProbeFixture::work_;
};

struct InputCase {
  const char* name;
  std::string_view expected;  // empty: a document
  // Changes the arguments or the files before the probe runs. It takes an InputsFixture because
  // that class makes configPath and work_ public; a lambda outside the fixture could not reach
  // them otherwise.
  std::function<void(InputsFixture&, ClaudeProbe::Arguments&)> prepare;
};

// Creates a second profile under the work directory with a copy of the sample configuration in it.
// The result is the directory, so a caller that wants the file adds "/.claude.json".
std::string otherProfile(const testsupport::TempDir& work) {
  std::string profile = work / "profile";
  testsupport::makeDirectories(profile);
  testsupport::writeFile(profile + "/.claude.json", std::string(fakeclaude::kSampleConfig));
  return profile;
}

// Each row starts from arguments that work and changes what it is about. The range of timeout is
// above 0 and up to 60 inclusive. NaN has its own row because every ordered comparison with it is
// false, so a check that only rejects values below or above a bound would let it through.
const InputCase kInputCases[] = {
    {"timeout_zero", reason::invalidTimeout, [](auto&, auto& a) { a.timeout = 0; }},
    {"timeout_negative", reason::invalidTimeout, [](auto&, auto& a) { a.timeout = -1; }},
    {"timeout_over_60", reason::invalidTimeout, [](auto&, auto& a) { a.timeout = 60.5; }},
    {"timeout_nan", reason::invalidTimeout,
     [](auto&, auto& a) { a.timeout = std::numeric_limits<double>::quiet_NaN(); }},
    {"timeout_60_accepted", "", [](auto&, auto& a) { a.timeout = 60; }},
    {"timeout_default_accepted", "",
     [](auto&, auto& a) { a.timeout = ClaudeProbe::kDefaultTimeout; }},
    {"relative_config", reason::absolutePathsRequired,
     [](auto&, auto& a) {
       // Two things are wrong at once here: the configuration path is relative and the absolute
       // binary path does not exist. Expecting absolutePathsRequired fixes the order, with the
       // form of the paths judged before the binary is looked for.
       a.config = ".claude.json";
       a.binary = "/nonexistent";
     }},
    {"relative_binary", reason::absolutePathsRequired,
     [](auto&, auto& a) { a.binary = "fake-claude"; }},
    {"missing_binary", reason::binaryMissing,
     [](auto& f, auto& a) { a.binary = f.work_ / "none"; }},
    {"binary_not_executable", reason::binaryMissing,
     [](auto& f, auto& a) {
       a.binary = f.work_ / "plain";
       // Mode 0644 makes the file exist without being executable, which shares its code with a
       // file that does not exist.
       testsupport::writeFile(a.binary, "#!/bin/sh\n", 0644);
     }},
    {"config_outside_home_without_profile", reason::profileDirectoryRequired,
     [](auto& f, auto& a) { a.config = otherProfile(f.work_) + "/.claude.json"; }},
    {"config_through_symlink_to_home", "",
     [](auto& f, auto& a) {
       // The link has a different name and directory from the home configuration. Acceptance
       // without a profile shows that the path is judged by where it leads and not by its
       // spelling.
       a.config = f.work_ / "link.json";
       // A failure here returns from the lambda only, so the test body goes on and runs the probe
       // all the same.
       ASSERT_EQ(::symlink(f.configPath().c_str(), a.config.c_str()), 0);
     }},
    {"profile_with_its_config", "",
     [](auto& f, auto& a) {
       // Set first because the configuration path on the next line is built from it.
       a.profileDirectory = otherProfile(f.work_);
       a.config = *a.profileDirectory + "/.claude.json";
     }},
    {"profile_with_home_config", reason::profileMismatch,
     [](auto& f, auto& a) { a.profileDirectory = otherProfile(f.work_); }},
    {"relative_profile", reason::profileMismatch,
     [](auto&, auto& a) { a.profileDirectory = "profile"; }},
    {"config_missing", reason::configUnreadable,
     [](auto& f, auto&) { ::unlink(f.configPath().c_str()); }},
    {"config_without_account", reason::accountMissing,
     [](auto& f, auto&) { testsupport::writeFile(f.configPath(), "{}"); }},
    {"expected_account_differs_in_case", reason::accountChanged,
     [](auto&, auto& a) { a.expectedAccountId = "5B0C1B8E-6F4E-4A59-9D3A-2F1D7C0E9A41"; }},
    {"expected_account_matches", "",
     [](auto&, auto& a) { a.expectedAccountId = std::string(fakeclaude::kAccountUuid); }},
};

class ProbeInputs : public InputsFixture, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ProbeInputs, AreCheckedBeforeAnyChildStarts) {
  const InputCase& row = GetParam();
  auto args = arguments();
  row.prepare(*this, args);
  EXPECT_EQ(probeCode(args), row.expected);
  // Ties the two outcomes together in both directions. A row with a code must have started
  // nothing, and a row with an empty expectation must have started the program, so an accepted row
  // cannot pass without a real run.
  EXPECT_EQ(startedPids().empty(), !row.expected.empty());
  expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(All, ProbeInputs, ::testing::ValuesIn(kInputCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace courier::testing
