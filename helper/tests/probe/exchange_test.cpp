// The fixed command line and the child's environment, as the fake program sees them.

#include <gtest/gtest.h>

#include "helper/probe/exchange.h"
#include "helper/tests/probe/probe_fixture.h"
#include "tests/support/case_name.h"

namespace courier::testing {
namespace {

using common::Json;

constexpr const char* kDefaultPath =
    "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";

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

TEST_F(ExchangeTest, ChildGetsTheFixedArgumentsAndACleanEnvironment) {
  for (const char* name : kRemoved) environment_.set(name, "secret");
  environment_.set("PATH", "/a");
  environment_.set("HTTPS_PROXY", "http://proxy.example:8080");
  environment_.set("FAKE_CLAUDE_RECORD", work_ / "record");
  std::string profile = work_ / "profile";
  testsupport::makeDirectories(profile);
  testsupport::writeFile(profile + "/.claude.json", testsupport::readFile(configPath()).value());
  auto args = arguments();
  args.profileDirectory = profile;
  args.config = profile + "/.claude.json";
  ASSERT_EQ(probeCode(args), "");

  Json record = this->record();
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
    if (std::string_view(name) != "CLAUDE_CONFIG_DIR") {
      EXPECT_FALSE(env.contains(name)) << name;
    }
  }
  EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], profile);
  EXPECT_EQ(env["PATH"], std::string("/a:") + kDefaultPath);
  EXPECT_EQ(env["HOME"], home_.path());
  EXPECT_EQ(env["HTTPS_PROXY"], "http://proxy.example:8080");
  expectNothingLeft();
}

struct EnvironmentCase {
  const char* name;
  Child::Environment inherited;
  std::optional<std::string> profile;
  Child::Environment expected;
};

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

}  // namespace
}  // namespace courier::testing
