#include "platform/launchd/agent_description.h"

#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/launchd/autostart.h"
#include "platform/launchd/launchctl_commands.h"
#include "tests/support/case_name.h"

namespace launchd {
namespace {

// The body goes in as it is, with no escaping, so a row has to write its own well-formed XML, with
// entities for characters such as "&" and "<".
std::string plistXml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

// Complete key and value pairs, so that a row is built by joining them and leaving out or
// replacing one. Both constants must stay above the tables: objects of one source file are
// initialized in order of definition, and a table built first would join strings that do not exist
// yet.
const std::string kLabel = "<key>Label</key><string>com.example.agent</string>";
// Accepted rows are compared with exactly these two arguments, so a change here has to be repeated
// in the test body.
const std::string kProgram =
    "<key>ProgramArguments</key><array><string>/bin/true</string><string>-x</string></array>";

struct DescriptionCase {
  std::string name;
  // An empty body is not wrapped at all; the test then passes plain text instead of a property
  // list.
  std::string body;       // inside <plist>
  // Looked up as a substring of the message. Usually a key, but a fault above the level of keys
  // uses other words: "property list" or "dictionary".
  std::string faultyKey;  // empty: accepted
};

// Failures name the row, not its bytes.
void PrintTo(const DescriptionCase& row, std::ostream* out) {
  *out << row.name;
}

const DescriptionCase kDescriptionCases[] = {
    {"minimal_accepted", "<dict>" + kLabel + kProgram + "</dict>", ""},
    {"unknown_keys_ignored",
     "<dict>" + kLabel + kProgram + "<key>ProcessType</key><string>Background</string></dict>", ""},
    {"not_a_property_list", "", "property list"},
    {"top_level_array", "<array><string>x</string></array>", "dictionary"},
    {"label_missing", "<dict>" + kProgram + "</dict>", "Label"},
    {"label_not_string", "<dict><key>Label</key><integer>3</integer>" + kProgram + "</dict>",
     "Label"},
    {"label_empty", "<dict><key>Label</key><string></string>" + kProgram + "</dict>", "Label"},
    {"label_with_slash", "<dict><key>Label</key><string>../x</string>" + kProgram + "</dict>",
     "Label"},
    {"label_hidden_file", "<dict><key>Label</key><string>.agent</string>" + kProgram + "</dict>",
     "Label"},
    {"program_arguments_missing", "<dict>" + kLabel + "</dict>", "ProgramArguments"},
    {"program_arguments_not_array",
     "<dict>" + kLabel + "<key>ProgramArguments</key><string>/bin/true</string></dict>",
     "ProgramArguments"},
    {"program_arguments_empty", "<dict>" + kLabel + "<key>ProgramArguments</key><array/></dict>",
     "ProgramArguments"},
    {"program_argument_not_string",
     "<dict>" + kLabel +
         "<key>ProgramArguments</key><array><string>/bin/true</string><integer>1</integer>"
         "</array></dict>",
     "ProgramArguments"},
    {"program_not_absolute",
     "<dict>" + kLabel + "<key>ProgramArguments</key><array><string>true</string></array></dict>",
     "ProgramArguments"},
    {"environment_not_dictionary",
     "<dict>" + kLabel + kProgram + "<key>EnvironmentVariables</key><array/></dict>",
     "EnvironmentVariables"},
    {"environment_value_not_string",
     "<dict>" + kLabel + kProgram +
         "<key>EnvironmentVariables</key><dict><key>A</key><true/></dict></dict>",
     "EnvironmentVariables"},
    {"environment_name_with_dash",
     "<dict>" + kLabel + kProgram +
         "<key>EnvironmentVariables</key><dict><key>A-B</key><string>v</string></dict></dict>",
     "EnvironmentVariables"},
    {"environment_name_starting_with_digit",
     "<dict>" + kLabel + kProgram +
         "<key>EnvironmentVariables</key><dict><key>1A</key><string>v</string></dict></dict>",
     "EnvironmentVariables"},
    {"environment_name_with_dot",
     "<dict>" + kLabel + kProgram +
         "<key>EnvironmentVariables</key><dict><key>a.b</key><string>v</string></dict></dict>",
     "EnvironmentVariables"},
    {"environment_name_empty",
     "<dict>" + kLabel + kProgram +
         "<key>EnvironmentVariables</key><dict><key></key><string>v</string></dict></dict>",
     "EnvironmentVariables"},
    {"label_of_206_bytes",
     "<dict><key>Label</key><string>" + std::string(206, 'a') + "</string>" + kProgram + "</dict>",
     "longer than 205 bytes"},
    {"label_of_255_bytes",
     "<dict><key>Label</key><string>" + std::string(255, 'a') + "</string>" + kProgram + "</dict>",
     "longer than 205 bytes"},
    {"umask_not_integer",
     "<dict>" + kLabel + kProgram + "<key>Umask</key><string>077</string></dict>", "Umask"},
    {"umask_beyond_permission_bits",
     "<dict>" + kLabel + kProgram + "<key>Umask</key><integer>512</integer></dict>", "Umask"},
    {"keep_alive_dictionary", "<dict>" + kLabel + kProgram + "<key>KeepAlive</key><dict/></dict>",
     "KeepAlive"},
    {"run_at_load_string",
     "<dict>" + kLabel + kProgram + "<key>RunAtLoad</key><string>yes</string></dict>", "RunAtLoad"},
    {"throttle_negative",
     "<dict>" + kLabel + kProgram + "<key>ThrottleInterval</key><integer>-1</integer></dict>",
     "ThrottleInterval"},
    {"throttle_real",
     "<dict>" + kLabel + kProgram + "<key>ThrottleInterval</key><real>1.5</real></dict>",
     "ThrottleInterval"},
    {"output_path_relative",
     "<dict>" + kLabel + kProgram + "<key>StandardOutPath</key><string>out.log</string></dict>",
     "StandardOutPath"},
    {"error_path_not_string",
     "<dict>" + kLabel + kProgram + "<key>StandardErrorPath</key><true/></dict>",
     "StandardErrorPath"},
};

class DescriptionParsing : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionParsing, AcceptsOrNamesTheFaultyKey) {
  const auto& row = GetParam();
  // Plain text stands in for the empty body, because plistXml("") would still produce a plist
  // element and test a different failure.
  auto parsed = parseAgentDescription(row.body.empty() ? "hello" : plistXml(row.body));
  if (row.faultyKey.empty()) {
    // An assertion that ends the test, since the lines below read through the result and need it
    // to hold a description.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->label, "com.example.agent");
    EXPECT_EQ(parsed->programArguments, (std::vector<std::string>{"/bin/true", "-x"}));
    return;
  }
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().status, kBadDescription);
  // The status is the same for all refused rows, so only the message tells faults apart: the row
  // with a Umask of 512 fails if the parser complains about some other key.
  EXPECT_NE(parsed.error().message.find(row.faultyKey), std::string::npos)
      << parsed.error().message;
}

INSTANTIATE_TEST_SUITE_P(All, DescriptionParsing, testing::ValuesIn(kDescriptionCases),
                         testsupport::CaseName());

TEST(AgentDescription, DefaultsWhenKeysAreAbsent) {
  auto parsed = parseAgentDescription(plistXml("<dict>" + kLabel + kProgram + "</dict>"));
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->environment.empty());
  // No mask is reported when the key is absent, which leaves the choice to whoever starts the
  // program.
  EXPECT_FALSE(parsed->umask);
  EXPECT_FALSE(parsed->runAtLoad);
  EXPECT_FALSE(parsed->keepAlive);
  // Ten seconds is also launchd's own default between starts.
  EXPECT_EQ(parsed->throttleInterval, 10);
  EXPECT_FALSE(parsed->standardOutPath);
  EXPECT_FALSE(parsed->standardErrorPath);
}

// bootout waits out an ExitTimeOut of up to a minute, after which the program is killed; a
// longer one, or none (0), it waits a minute for and then reports the agent still stopping.
TEST(AgentDescription, BootoutWaitsAtMostAMinute) {
  struct Row {
    int exitTimeout;
    int wait;
    bool covered;
  };
  for (const Row& row : {Row{0, 60, false}, Row{1, 1, true}, Row{5, 5, true}, Row{60, 60, true},
                         Row{61, 60, false}, Row{86400, 60, false}}) {
    SCOPED_TRACE(row.exitTimeout);
    EXPECT_EQ(stopWait(row.exitTimeout).count(), row.wait);
    EXPECT_EQ(stopWaitCoversTimeout(row.exitTimeout), row.covered);
  }
}

// Its longest file name, with the temporary name of the atomic write around it, fits NAME_MAX.
TEST(AgentDescription, LabelOf205BytesAndShellNamesAreAccepted) {
  std::string label(205, 'a');
  auto parsed = parseAgentDescription(
      plistXml("<dict><key>Label</key><string>" + label + "</string>" + kProgram +
               "<key>EnvironmentVariables</key><dict><key>_a1</key><string>v</string>"
               "<key>no_proxy</key><string>w</string></dict></dict>"));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->label, label);
  EXPECT_EQ(parsed->environment,
            (std::map<std::string, std::string>{{"_a1", "v"}, {"no_proxy", "w"}}));
}

// The helper writes XML only; a binary description, however sound, is refused as unusable.
TEST(AgentDescription, BinaryPropertyListIsRefused) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Label", plist_new_string("com.example.agent"));
  plist_t arguments = plist_new_array();
  plist_array_append_item(arguments, plist_new_string("/bin/true"));
  plist_dict_set_item(dict, "ProgramArguments", arguments);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  plist_free(dict);
  std::string binary(bytes, length);
  std::free(bytes);

  auto parsed = parseAgentDescription(binary);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().status, kBadDescription);
  EXPECT_EQ(parsed.error().message, "invalid agent description: not a property list");
}

struct TargetCase {
  std::string name;
  std::string target;
  // Also selects the parser that the test calls.
  bool service;  // a gui/<uid>/<label> target rather than a domain
  int status;    // 0: accepted
};

// Failures name the row, not its bytes.
void PrintTo(const TargetCase& row, std::ostream* out) {
  *out << row.name;
}

// Taken from the running process, so the table holds for whichever user runs the tests.
const std::string kOwnUid = std::to_string(::geteuid());

// Two kinds of refusal are kept apart: kUsage for text that is no valid target, kGeneralFailure
// for a well-formed target of another user. With uid 1000, "gui/abc" is the first kind and
// "gui/1001" the second; that user need not exist. The row with a sign is there because common
// number parsers would read "+1000" as 1000.
const TargetCase kTargetCases[] = {
    {"own_domain", "gui/" + kOwnUid, false, 0},
    {"domain_without_uid", "gui/", false, kUsage},
    {"domain_uid_not_number", "gui/abc", false, kUsage},
    {"domain_uid_with_sign", "gui/+" + kOwnUid, false, kUsage},
    {"other_domain_kind", "system/" + kOwnUid, false, kUsage},
    {"other_users_domain", "gui/" + std::to_string(::geteuid() + 1), false, kGeneralFailure},
    {"own_service", "gui/" + kOwnUid + "/com.example.agent", true, 0},
    {"service_without_label", "gui/" + kOwnUid + "/", true, kUsage},
    {"service_label_climbs", "gui/" + kOwnUid + "/../x", true, kUsage},
    {"other_users_service", "gui/" + std::to_string(::geteuid() + 1) + "/a", true, kGeneralFailure},
};

class TargetParsing : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetParsing, OnlyTheCallersOwnDomain) {
  const auto& row = GetParam();
  // Stays 0 when parsing succeeds, the value accepted rows expect, so one comparison at the end
  // serves both outcomes and both parsers.
  int status = 0;
  if (row.service) {
    auto parsed = parseServiceTarget(row.target);
    if (!parsed) status = parsed.error().status;
    if (parsed) {
      EXPECT_EQ(parsed->label, "com.example.agent");
    }
  } else {
    auto parsed = parseDomainTarget(row.target);
    if (!parsed) status = parsed.error().status;
  }
  EXPECT_EQ(status, row.status);
}

INSTANTIATE_TEST_SUITE_P(All, TargetParsing, testing::ValuesIn(kTargetCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace launchd
