#include "platform/launchd/systemd_unit.h"

#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace launchd {
namespace {

// Valid as it stands, with restart and start at load both on, so a refusal in a test comes from
// the field that test changed.
AgentDescription description() {
  AgentDescription d;
  d.label = "com.example.agent";
  d.programArguments = {"/opt/agent/bin/agent"};
  d.keepAlive = true;
  d.runAtLoad = true;
  return d;
}

// The defaults let a row name just the fields it is about. Designated initializers must follow the
// declaration order, so a new field has to go where the existing rows still compile.
struct TranslationCase {
  std::string name;
  std::vector<std::string> arguments;  // after the program; empty: none
  std::map<std::string, std::string> environment;
  std::string program = "/opt/agent/bin/agent";
  std::string errorPath = "/var/log/agent/events.log";
  std::string line;  // expected line of the unit; empty: refused with kBadDescription
};

// gtest finds this by argument-dependent lookup and prints the row's name in a failure instead of
// the bytes of the struct, so it must stay in the namespace of TranslationCase.
void PrintTo(const TranslationCase& row, std::ostream* out) {
  *out << row.name;
}

// Percent signs are doubled in all three settings, since systemd expands specifiers there. A
// dollar is doubled in ExecStart alone: Environment= does not expand variables, so "$PATH" stays
// single. The log path is written without quotes, which leaves no way to keep a newline or a
// trailing blank, and those rows expect a refusal. The proxy row sets HTTPS_PROXY, so the other
// seven spellings, lowercase https_proxy among them, must be listed as unset.
const TranslationCase kTranslations[] = {
    {.name = "plain_arguments_quoted",
     .arguments = {"--mailbox", "/home/u/box"},
     .line = R"(ExecStart="/opt/agent/bin/agent" "--mailbox" "/home/u/box")"},
    {.name = "space_stays_in_one_argument",
     .arguments = {"/home/a b/box"},
     .line = R"(ExecStart="/opt/agent/bin/agent" "/home/a b/box")"},
    {.name = "percent_is_no_specifier",
     .arguments = {"100%n"},
     .line = R"(ExecStart="/opt/agent/bin/agent" "100%%n")"},
    {.name = "dollar_is_no_variable",
     .arguments = {"$HOME", "${PATH}"},
     .line = R"(ExecStart="/opt/agent/bin/agent" "$$HOME" "$${PATH}")"},
    {.name = "quotes_and_backslashes_escaped",
     .arguments = {R"(say "hi" \ 'there')"},
     .line = R"(ExecStart="/opt/agent/bin/agent" "say \"hi\" \\ 'there'")"},
    {.name = "newline_and_tab_as_c_escapes",
     .arguments = {"one\ntwo\tthree\x01"},
     .line = R"(ExecStart="/opt/agent/bin/agent" "one\ntwo\tthree\x01")"},
    {.name = "lone_semicolon_is_an_argument",
     .arguments = {";"},
     .line = R"(ExecStart="/opt/agent/bin/agent" ";")"},
    {.name = "empty_argument_kept",
     .arguments = {""},
     .line = R"(ExecStart="/opt/agent/bin/agent" "")"},
    {.name = "space_in_program_path",
     .program = "/home/a b/agent",
     .line = R"(ExecStart="/home/a b/agent")"},
    {.name = "environment_quoted_dollar_literal",
     .environment = {{"PATH", "/a b:$PATH"}},
     .line = R"(Environment="PATH=/a b:$PATH")"},
    {.name = "environment_percent_newline_quote",
     .environment = {{"NO_PROXY", "a,b %h\n\"c\""}},
     .line = R"(Environment="NO_PROXY=a,b %%h\n\"c\"")"},
    {.name = "proxy_not_given_is_unset",
     .environment = {{"HTTPS_PROXY", "http://p:1"}},
     .line = "UnsetEnvironment=HTTP_PROXY ALL_PROXY http_proxy https_proxy all_proxy NO_PROXY "
             "no_proxy"},
    {.name = "log_path_with_space_and_percent",
     .errorPath = "/home/a b/100%/events.log",
     .line = "StandardError=append:/home/a b/100%%/events.log"},
    {.name = "program_path_with_dollar_refused", .program = "/opt/$agent"},
    {.name = "program_path_with_quote_refused", .program = "/opt/\"agent"},
    {.name = "log_path_with_newline_refused", .errorPath = "/var/log/a\nb"},
    {.name = "log_path_with_trailing_blank_refused", .errorPath = "/var/log/events.log "},
};

class UnitTranslation : public testing::TestWithParam<TranslationCase> {};

TEST_P(UnitTranslation, WritesWhatTheManagerReadsBackOrRefuses) {
  const auto& row = GetParam();
  AgentDescription d = description();
  d.programArguments = {row.program};
  d.programArguments.insert(d.programArguments.end(), row.arguments.begin(), row.arguments.end());
  d.environment = row.environment;
  d.standardErrorPath = row.errorPath;
  auto text = unitFileText(d, "/home/u/agent.plist");
  if (row.line.empty()) {
    // Streaming *text is fine here: the message is evaluated when the assertion fails, which is
    // when there is a text.
    ASSERT_FALSE(text.ok()) << *text;
    EXPECT_EQ(text.error().status, kBadDescription);
    return;
  }
  ASSERT_TRUE(text.ok()) << text.error().message;
  // The newlines on both sides demand a whole line, so an ExecStart with an extra argument at its
  // end would not match.
  EXPECT_NE(text->find("\n" + row.line + "\n"), std::string::npos) << *text;
}

INSTANTIATE_TEST_SUITE_P(All, UnitTranslation, testing::ValuesIn(kTranslations),
                         testsupport::CaseName());

TEST(UnitFile, CarriesEveryKeyOfTheDescription) {
  AgentDescription d = description();
  d.environment = {{"HOME", "/home/u"}};
  // An octal literal, 63 in decimal; the unit must show it in octal, as UMask=0077.
  d.umask = 077;
  d.throttleInterval = 10;
  d.exitTimeout = 7;
  d.standardOutPath = "/home/u/output.log";
  d.standardErrorPath = "/home/u/events.log";
  d.processType = "Background";
  auto text = unitFileText(d, "/home/u/agent.plist");
  ASSERT_TRUE(text.ok()) << text.error().message;
  // "[Unit]" is also searched with a newline before it, so the text must have at least one line
  // ahead of that section.
  for (const char* line :
       {"[Unit]", "Description=com.example.agent", "SourcePath=/home/u/agent.plist", "[Service]",
        "Type=exec", "StandardOutput=append:/home/u/output.log",
        "StandardError=append:/home/u/events.log", "Restart=always", "RestartSec=10s",
        "TimeoutStopSec=7s", "UMask=0077", "Nice=10", "IOSchedulingClass=best-effort",
        "KillMode=control-group", "WorkingDirectory=/", "[Install]", "WantedBy=default.target"}) {
    EXPECT_NE(text->find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                              << *text;
  }
}

struct KeyLineCase {
  std::string name;
  std::function<void(AgentDescription&)> change;
  std::string present;  // a line the unit holds; empty: none
  std::string absent;   // a line it must not hold; empty: none
};

void PrintTo(const KeyLineCase& row, std::ostream* out) {
  *out << row.name;
}

const KeyLineCase kKeyLines[] = {
    {.name = "exit_timeout_zero_is_no_limit",
     .change = [](AgentDescription& d) { d.exitTimeout = 0; },
     .present = "TimeoutStopSec=infinity",
     .absent = "TimeoutStopSec=0s"},
    {.name = "exit_timeout_in_seconds",
     .change = [](AgentDescription& d) { d.exitTimeout = 3; },
     .present = "TimeoutStopSec=3s"},
    {.name = "keep_alive_has_no_start_limit",
     .change = [](AgentDescription& d) { d.keepAlive = true; },
     .present = "StartLimitIntervalSec=0"},
    {.name = "without_keep_alive_the_default_start_limit",
     .change = [](AgentDescription& d) { d.keepAlive = false; },
     .absent = "StartLimitIntervalSec=0"},
};

class UnitKeyLines : public testing::TestWithParam<KeyLineCase> {};

TEST_P(UnitKeyLines, SayWhatTheDescriptionMeans) {
  AgentDescription d = description();
  GetParam().change(d);
  auto text = unitFileText(d, "/home/u/agent.plist");
  ASSERT_TRUE(text.ok()) << text.error().message;
  if (!GetParam().present.empty()) {
    EXPECT_NE(text->find("\n" + GetParam().present + "\n"), std::string::npos) << *text;
  }
  if (!GetParam().absent.empty()) {
    EXPECT_EQ(text->find("\n" + GetParam().absent + "\n"), std::string::npos) << *text;
  }
}

INSTANTIATE_TEST_SUITE_P(All, UnitKeyLines, testing::ValuesIn(kKeyLines), testsupport::CaseName());

// systemd refuses the whole unit at a line of 1 MiB; the key that makes one is named instead.
TEST(UnitFile, LineTooLongForTheManagerIsRefusedNamingTheKey) {
  const std::pair<const char*, std::function<void(AgentDescription&, std::string)>> cases[] = {
      {"ProgramArguments",
       [](AgentDescription& d, std::string v) { d.programArguments.push_back(v); }},
      {"EnvironmentVariables",
       [](AgentDescription& d, std::string v) { d.environment["LONG"] = v; }},
  };
  for (const auto& [key, add] : cases) {
    SCOPED_TRACE(key);
    AgentDescription fits = description();
    add(fits, std::string(1 << 19, 'x'));
    EXPECT_TRUE(unitFileText(fits, "/home/u/agent.plist").ok());
    AgentDescription tooLong = description();
    // Each control byte takes four as an escape: under 1 MiB of description, over 1 MiB of line.
    add(tooLong, std::string(300000, '\x01'));
    auto text = unitFileText(tooLong, "/home/u/agent.plist");
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().status, kBadDescription);
    EXPECT_NE(text.error().message.find(key), std::string::npos) << text.error().message;
    EXPECT_NE(text.error().message.find("longer than"), std::string::npos) << text.error().message;
  }
}

TEST(UnitFile, ThrottleOfZeroRestartsAfterOneSecond) {
  AgentDescription d = description();
  // Zero must not be written through as "0s"; the expected delay is one second.
  d.throttleInterval = 0;
  auto text = unitFileText(d, "/home/u/agent.plist");
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find("\nRestartSec=1s\n"), std::string::npos) << *text;
}

TEST(UnitFile, WithoutRunAtLoadOrKeepAliveNothingIsEnabledOrRestarted) {
  AgentDescription d = description();
  d.keepAlive = false;
  d.runAtLoad = false;
  auto text = unitFileText(d, "/home/u/agent.plist");
  ASSERT_TRUE(text.ok());
  // Searched without newlines, so the section may not appear in any form, while Restart=no must be
  // spelled out.
  EXPECT_EQ(text->find("[Install]"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nRestart=no\n"), std::string::npos) << *text;
}

TEST(UnitFile, LabelTooLongForAUnitNameIsRefused) {
  AgentDescription d = description();
  // With ".service" added the name has 258 characters, over the 255 that systemd allows for a unit
  // name.
  d.label = std::string(250, 'a');
  auto text = unitFileText(d, "/home/u/agent.plist");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().status, kBadDescription);
}

}  // namespace
}  // namespace launchd
