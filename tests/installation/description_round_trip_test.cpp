// Whatever preparation writes, the agent layer reads back as written: each text that goes into
// the agent description is tried with one awkward character in it, and every value the built
// helper accepts must come back equal through the agent layer's reader. A value it cannot
// carry is refused at preparation, with that value's own code and no file written.

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "platform/launchd/agent_description.h"
#include "tests/support/test_support.h"

namespace installationtest {
namespace {

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// What preparation makes of a character, wherever it is put.
enum class Kind {
  plain,      // carried everywhere
  control,    // a control character: refused in PATH and NO_PROXY, carried in paths and HOME
  unwritable  // XML cannot carry it (or not unchanged): refused everywhere
};

struct Character {
  const char* name;
  std::string text;
  Kind kind;
  friend void PrintTo(const Character& row, std::ostream* out) { *out << row.name; }
};

const Character kCharacters[] = {
    {"space", " ", Kind::plain},
    {"no_break_space", "\u00a0", Kind::plain},
    {"markup", "<&>]]>'\"", Kind::plain},
    {"chinese", "\u4e2d\u6587", Kind::plain},
    {"last_before_surrogates", "\ud7ff", Kind::plain},
    {"private_use", "\ue000", Kind::plain},
    {"noncharacter_fdd0", "\ufdd0", Kind::plain},
    {"replacement_character", "\ufffd", Kind::plain},
    {"first_supplementary", "\U00010000", Kind::plain},
    {"last_scalar", "\U0010ffff", Kind::plain},
    {"tab", "\t", Kind::control},
    {"line_feed", "\n", Kind::control},
    {"delete", "\x7f", Kind::control},
    {"next_line", "\u0085", Kind::control},
    {"zero_width_space", "\u200b", Kind::control},
    {"byte_order_mark", "\ufeff", Kind::control},
    {"carriage_return", "\r", Kind::unwritable},
    {"escape", "\x1b", Kind::unwritable},
    {"unit_separator", "\x1f", Kind::unwritable},
    {"fffe", "\xef\xbf\xbe", Kind::unwritable},
    {"ffff", "\xef\xbf\xbf", Kind::unwritable},
    {"encoded_lone_surrogate", "\xed\xa0\x80", Kind::unwritable},
    {"invalid_byte", "\xff", Kind::unwritable},
    {"truncated_sequence", "\xe4\xb8", Kind::unwritable},
    {"overlong_slash", "\xc0\xaf", Kind::unwritable},
};

// Where the character goes: one variable or one path that ends up in the description.
enum class Place {
  pathVariable,
  noProxy,
  home,
  helperExecutable,
  claudeProgram,
  configFile,
  profileDirectory,
  mailbox,
  logDirectory
};

struct Where {
  const char* name;
  Place place;
  std::string_view refusal;  // the code a value here is refused with
  bool refusesControls;
  friend void PrintTo(const Where& row, std::ostream* out) { *out << row.name; }
};

const Where kPlaces[] = {
    {"PATH", Place::pathVariable, "invalid_install_environment", true},
    {"NO_PROXY", Place::noProxy, "invalid_proxy_configuration", true},
    {"HOME", Place::home, "invalid_install_environment", false},
    {"helper_executable", Place::helperExecutable, "invalid_arguments", false},
    {"claude_program", Place::claudeProgram, "invalid_arguments", false},
    {"config_file", Place::configFile, "invalid_arguments", false},
    {"profile_directory", Place::profileDirectory, "invalid_arguments", false},
    {"mailbox", Place::mailbox, "invalid_arguments", false},
    {"log_directory", Place::logDirectory, "invalid_arguments", false},
};

bool accepted(const Character& character, const Where& where) {
  switch (character.kind) {
    case Kind::plain:
      return true;
    case Kind::control:
      return !where.refusesControls;
    case Kind::unwritable:
      return false;
  }
  return false;
}

// One preparation's inputs, with the character put in at one place.
struct Inputs {
  std::map<std::string, std::string> environment;
  std::string executable, binary, config, profile, mailbox, logs, plist;

  Inputs(const testsupport::TempDir& dir, Place place, const std::string& text) {
    const std::string home = dir / "home";
    const std::string mark = "a" + text + "b";
    environment = {{"HOME", home}, {"PATH", "/opt/tools/bin"}, {"NO_PROXY", "localhost"}};
    executable = home + "/quota-courier";
    binary = "/opt/claude/bin/claude";
    config = home + "/.claude.json";
    profile = home + "/.claude";
    mailbox = home + "/mailbox";
    logs = dir / "logs";
    plist = dir / "agent.plist";
    switch (place) {
      case Place::pathVariable:
        environment["PATH"] = "/opt/" + mark + "/bin";
        break;
      case Place::noProxy:
        environment["NO_PROXY"] = mark + ".example";
        break;
      case Place::home:
        environment["HOME"] = dir / mark;
        break;
      case Place::helperExecutable:
        executable = home + "/" + mark;
        break;
      case Place::claudeProgram:
        binary = "/opt/" + mark + "/claude";
        break;
      case Place::configFile:
        config = home + "/" + mark + ".json";
        break;
      case Place::profileDirectory:
        profile = home + "/" + mark;
        break;
      case Place::mailbox:
        mailbox = home + "/" + mark;
        break;
      case Place::logDirectory:
        logs = dir / mark;
        break;
    }
  }

  std::vector<std::string> arguments() const {
    return {QUOTA_COURIER,
            "--prepare-installation",
            "--launch-agent-plist",
            plist,
            "--helper-executable",
            executable,
            "--log-directory",
            logs,
            "--mailbox",
            mailbox,
            "--claude-bin",
            binary,
            "--config-file",
            config,
            "--profile-directory",
            profile};
  }

  std::vector<std::string> environmentEntries() const {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    return entries;
  }

  std::vector<std::string> programArguments() const {
    return {executable, "--mailbox",           mailbox, "--claude-bin", binary, "--config-file",
            config,     "--profile-directory", profile};
  }

  std::map<std::string, std::string> agentEnvironment() const {
    auto expected = environment;
    expected["PATH"] = environment.at("PATH") + ":" + std::string(kDefaultPath);
    return expected;
  }
};

class DescriptionRoundTrip : public testing::TestWithParam<std::tuple<Character, Where>> {};

TEST_P(DescriptionRoundTrip, AcceptedValuesReadBackEqual) {
  const auto& [character, where] = GetParam();
  testsupport::TempDir dir("round-trip");
  testsupport::makeDirectories(dir / "home");
  const Inputs inputs(dir, where.place, character.text);
  testsupport::Process::Streams streams;
  streams.stderrPath = dir / "stderr";
  const int status = testsupport::runToCompletion(testsupport::asRunUser(inputs.arguments()),
                                                  inputs.environmentEntries(), streams,
                                                  /*asUser=*/false);
  const std::string events = testsupport::readFile(streams.stderrPath).value_or("");

  if (!accepted(character, where)) {
    EXPECT_EQ(status, 1) << events;
    EXPECT_NE(events.find("event=helper_failed code=" + std::string(where.refusal) + "\n"),
              std::string::npos)
        << events;
    EXPECT_FALSE(testsupport::exists(inputs.plist));
    EXPECT_FALSE(testsupport::exists(inputs.mailbox));
    EXPECT_FALSE(testsupport::exists(inputs.logs));
    return;
  }
  ASSERT_EQ(status, 0) << events;
  auto read = launchd::readAgentDescription(inputs.plist);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->programArguments, inputs.programArguments());
  EXPECT_EQ(read->environment, inputs.agentEnvironment());
  EXPECT_EQ(read->standardOutPath, inputs.logs + "/output.log");
  EXPECT_EQ(read->standardErrorPath, inputs.logs + "/events.log");

  auto manifest = common::parseJsonObject(
      testsupport::readFile(inputs.mailbox + "/manifest.json").value_or(""));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->value("configPath", ""), inputs.config);
}

INSTANTIATE_TEST_SUITE_P(All, DescriptionRoundTrip,
                         testing::Combine(testing::ValuesIn(kCharacters),
                                          testing::ValuesIn(kPlaces)),
                         [](const testing::TestParamInfo<std::tuple<Character, Where>>& row) {
                           return std::string(std::get<1>(row.param).name) + "_" +
                                  std::get<0>(row.param).name;
                         });

}  // namespace
}  // namespace installationtest
