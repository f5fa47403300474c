// The fixed command line and the child's environment, as the fake program sees them, and
// how single lines of output are judged.

#include <gtest/gtest.h>

#include "helper/probe/claude_command.h"
#include "helper/probe/exchange.h"
#include "helper/probe/probe_failure.h"
#include "helper/tests/probe/probe_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace courier::testing {
namespace {

using common::Json;

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// Names the child must not inherit from the caller. The first test gives each one a value and then
// looks for it in what the fake program recorded, so a name added here is covered without further
// changes.
constexpr const char* kRemoved[] = {"CLAUDE_CODE_OAUTH_TOKEN",
                                    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR",
                                    "CLAUDE_CODE_API_KEY_FILE_DESCRIPTOR",
                                    "ANTHROPIC_API_KEY",
                                    "ANTHROPIC_AUTH_TOKEN",
                                    "ANTHROPIC_API_KEY_FILE_DESCRIPTOR",
                                    "ANTHROPIC_AUTH_TOKEN_FILE_DESCRIPTOR",
                                    "ANTHROPIC_BASE_URL",
                                    "CLAUDE_CODE_USE_BEDROCK",
                                    "CLAUDE_CODE_USE_VERTEX",
                                    "CLAUDE_CODE_USE_FOUNDRY",
                                    "CLAUDE_CONFIG_DIR",
                                    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
                                    "CLAUDECODE",
                                    "CLAUDE_CODE_ENTRYPOINT",
                                    "CLAUDE_CODE_SESSION_ID",
                                    "CLAUDE_CODE_CHILD_SESSION",
                                    "CLAUDE_PID"};

class ExchangeTest : public ProbeFixture {};

// Runs a whole probe against the fake program and then reads back the file in which the fake wrote
// down its arguments and environment. The checks therefore cover what reached the child, not what
// the parent meant to pass.
TEST_F(ExchangeTest, ChildGetsTheFixedArgumentsAndACleanEnvironment) {
  // This comes after SetUp, so it overrides the removal of CLAUDE_CONFIG_DIR done there. Going
  // through environment_ means the old values return when the fixture is destroyed.
  for (const char* name : kRemoved) environment_.set(name, "secret");
  environment_.set("PATH", "/a");
  environment_.set("HTTPS_PROXY", "http://proxy.example:8080");
  // Must be the path that record() reads. SetUp removes this variable, so a test that wants a
  // record has to set it itself.
  environment_.set("FAKE_CLAUDE_RECORD", work_ / "record");
  std::string profile = work_ / "profile";
  testsupport::makeDirectories(profile);
  // The profile directory needs its own copy of the sample configuration, because args.config is
  // pointed at it below instead of at the one in the home.
  testsupport::writeFile(profile + "/.claude.json", testsupport::readFile(configPath()).value());
  auto args = arguments();
  args.profileDirectory = profile;
  args.config = profile + "/.claude.json";
  // An empty code means the probe gave a document. Stopping here on a failure keeps the later
  // checks from reporting on a record of a run that went wrong.
  ASSERT_EQ(probeCode(args), "");

  Json record = this->record();
  // The comparison covers order and count as well as content. The empty string after "--tools" is
  // an argument of its own and must reach the child as one. The last two literals join into a
  // single argument, the settings JSON.
  Json expectedArgv = {
      FAKE_CLAUDE,
      "--print",
      "--safe-mode",
      "--no-session-persistence",
      "--strict-mcp-config",
      "--mcp-config",
      R"({"mcpServers":{}})",
      "--tools",
      "",
      "--output-format",
      "stream-json",
      "--input-format",
      "stream-json",
      "--verbose",
      "--settings",
      R"({"env":{"ANTHROPIC_API_KEY":"","ANTHROPIC_AUTH_TOKEN":"",)"
      R"("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC":"","CLAUDE_CODE_OAUTH_TOKEN":""}})"};
  EXPECT_EQ(record["argv"], expectedArgv);
  const Json& env = record["environment"];
  for (const char* name : kRemoved) {
    // The one listed name that is expected in the child: the inherited "secret" must go, but the
    // profile puts a new value in its place, which is checked below.
    if (std::string_view(name) != "CLAUDE_CONFIG_DIR") {
      EXPECT_FALSE(env.contains(name)) << name;
    }
  }
  EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], profile);
  EXPECT_EQ(env["PATH"], std::string("/a:") + kDefaultPath);
  EXPECT_EQ(env["HOME"], home_.path());
  // A variable outside the removal list passes through unchanged.
  EXPECT_EQ(env["HTTPS_PROXY"], "http://proxy.example:8080");
  expectNothingLeft();
}

// One call of childEnvironment, a function from maps to a map, so these rows need no process and
// no change to the real environment.
struct EnvironmentCase {
  const char* name;
  Environment inherited;
  // With nullopt the result has no CLAUDE_CONFIG_DIR at all, even if one was inherited.
  std::optional<std::string> profile;
  // The complete result. Maps are compared whole, so a variable too many fails the case just as a
  // missing one does.
  Environment expected;
};

// An empty PATH counts as a missing one: joining it would give a leading colon, which path lookup
// reads as the current directory. In the last row a lower-case name and one with an extra
// underscore both survive, so removal goes by neither prefix nor case-insensitive match.
const EnvironmentCase kEnvironmentCases[] = {
    {"no_path_gives_default_list",
     {{"HOME", "/h"}},
     std::nullopt,
     {{"HOME", "/h"}, {"PATH", kDefaultPath}}},
    {"empty_path_gives_default_list", {{"PATH", ""}}, std::nullopt, {{"PATH", kDefaultPath}}},
    {"inherited_path_comes_first",
     {{"PATH", "/a"}},
     std::nullopt,
     {{"PATH", std::string("/a:") + kDefaultPath}}},
    {"inherited_config_dir_removed",
     {{"CLAUDE_CONFIG_DIR", "/old"}, {"CLAUDECODE", "1"}},
     std::nullopt,
     {{"PATH", kDefaultPath}}},
    {"inherited_config_dir_replaced_by_profile",
     {{"CLAUDE_CONFIG_DIR", "/old"}},
     "/p",
     {{"CLAUDE_CONFIG_DIR", "/p"}, {"PATH", kDefaultPath}}},
    {"names_compared_exactly",
     {{"anthropic_api_key", "x"}, {"ANTHROPIC_API_KEY_", "y"}},
     std::nullopt,
     {{"anthropic_api_key", "x"}, {"ANTHROPIC_API_KEY_", "y"}, {"PATH", kDefaultPath}}},
};

class ChildEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(ChildEnvironment, FollowsTheRules) {
  EXPECT_EQ(childEnvironment(GetParam().inherited, GetParam().profile), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, ChildEnvironment, ::testing::ValuesIn(kEnvironmentCases),
                         testsupport::CaseName());

// One line printed after a successful initialize answer, and how the exchange judges it: the
// top-level type as decoded, its last occurrence, and the whole line checked.
struct LineCase {
  const char* name;
  // Owned text, since several rows are joined from pieces when the table is built.
  std::string line;
  std::string_view expected;  // empty: the usage object {"a":1}
};

// Defined above the table because its rows copy this string while they are initialized, and
// objects in one file are initialized in order of definition.
const std::string kUsageAnswer =
    R"({"request_id":"lumo-gauge","subtype":"success","response":{"a":1}})";

const LineCase kLineCases[] = {
    {"escaped_control_request", R"({"type":"control\u005frequest"})",
     reason::unexpectedControlRequest},
    {"escaped_control_response",
     R"({"type":"\u0063ontrol_response","response":)" + kUsageAnswer + "}", ""},
    {"last_type_wins_against_request", R"({"type":"control_request","type":"system"})",
     reason::noResponse},
    {"last_type_wins_for_request", R"({"type":"system","type":"control_request"})",
     reason::unexpectedControlRequest},
    {"type_not_a_string", R"({"type":["control_request"]})", reason::noResponse},
    {"nested_type_ignored", R"({"message":{"type":"control_request"}})", reason::noResponse},
    {"last_response_member_wins",
     R"({"type":"control_response","response":{"request_id":"lumo-gauge","subtype":"error"},)"
     R"("response":)" +
         kUsageAnswer + "}",
     ""},
    {"answer_in_an_array_is_malformed",
     R"([{"type":"control_response","response":)" + kUsageAnswer + "}]", reason::malformedResponse},
    {"request_with_trailing_text_is_malformed", R"({"type":"control_request"} x)",
     reason::malformedResponse},
    {"request_with_invalid_utf8_is_malformed", "{\"type\":\"control_request\",\"x\":\"\xff\"}",
     reason::malformedResponse},
    {"request_too_deep_is_malformed",
     R"({"type":"control_request","x":)" + std::string(512, '[') + std::string(512, ']') + "}",
     reason::malformedResponse},
};

class ExchangeLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ExchangeLine, IsJudgedByItsTopLevel) {
  testsupport::TempDir dir("exchange-line");
  // The first line answers the initialize request, so the exchange gets as far as judging the
  // second one, the line under test. The newline between them sits in an ordinary literal because
  // a raw one would keep the backslash.
  testsupport::writeFile(dir / "lines",
                         R"({"type":"control_response","response":{"request_id":"lumo-init",)"
                         R"("subtype":"success"}})"
                         "\n" +
                             GetParam().line + "\n");
  // Waits for the usage request too, so that it never meets a closed pipe.
  testsupport::writeFile(
      dir / "program", "#!/bin/sh\nread request\ncat '" + dir / "lines" + "'\nread usage\n", 0755);
  RunCancellation cancellation;
  auto result = exchange(dir / "program", std::nullopt, 20, cancellation);
  // An empty expectation selects the success branch; the other rows name a reason code.
  if (GetParam().expected.empty()) {
    ASSERT_TRUE(result) << result.error().reasonCode;
    // Only the inner response object comes back, without the request id and subtype around it.
    EXPECT_EQ(*result, Json({{"a", 1}}));
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reasonCode, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ExchangeLine, ::testing::ValuesIn(kLineCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace courier::testing
