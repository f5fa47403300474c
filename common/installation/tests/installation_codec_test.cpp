#include <gtest/gtest.h>
#include <plist/plist.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/installation/agent_description.h"
#include "common/installation/manifest.h"

namespace installation {
namespace {

// ---- Manifest ----

struct ManifestRow {
  const char* name;
  Manifest manifest;
};

// Members a row leaves out take Manifest's own defaults, so the first row is really checked with
// provider "claude" and version 1. The second row changes all three: its path needs JSON escaping
// for the quotes and carries a non-ASCII letter, and version -7 shows that the codec keeps values
// it has no reason to like.
const ManifestRow kManifestRows[] = {
    {.name = "written_by_preparation", .manifest = {.configPath = "/home/u/.claude.json"}},
    {.name = "other_values_survive",
     .manifest = {.configPath = "/tmp/a b/\"q\"/ü.json", .provider = "other", .schemaVersion = -7}},
    {.name = "empty_path", .manifest = {.configPath = ""}},
};

class ManifestRoundTrip : public testing::TestWithParam<ManifestRow> {};

TEST_P(ManifestRoundTrip, DecodesWhatItEncodes) {
  auto text = GetParam().manifest.encode();
  // Stops the test here on failure, because the next line dereferences the optional.
  ASSERT_TRUE(text);
  // Compares an optional with a plain Manifest: an empty optional equals no value, so a refused
  // decode fails the check without being dereferenced.
  EXPECT_EQ(Manifest::decode(*text), GetParam().manifest) << *text;
}

// The row name becomes part of the test name, so it must be unique within its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Manifest, ManifestRoundTrip, testing::ValuesIn(kManifestRows),
                         [](const auto& test) { return std::string(test.param.name); });

// Compares the literal text, which a round trip cannot do: a change of key order or spacing would
// still decode to an equal Manifest.
TEST(Manifest, TextIsCompactWithSortedKeys) {
  EXPECT_EQ(Manifest{.configPath = "/h/.claude.json"}.encode(),
            R"({"configPath":"/h/.claude.json","provider":"claude","schemaVersion":1})");
}

// The expected outcome is a member because the table mixes texts that decode must take with texts
// it must refuse.
struct ManifestRefusal {
  const char* name;
  const char* text;
  bool accepted;
};

// The version rows mark the line between number and integer: 1.0 has an integral value and passes,
// 1.5 does not, and true and "1" are not numbers at all. The last two rows differ from a good text
// by one character each, a missing closing brace and an x after it, so a parser that stopped early
// or ignored the rest would be caught.
const ManifestRefusal kManifestRefusals[] = {
    {.name = "extra_member_ignored",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":1,"x":[]})",
     .accepted = true},
    {.name = "version_as_float_integral",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":1.0})",
     .accepted = true},
    {.name = "version_fractional",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":1.5})",
     .accepted = false},
    {.name = "version_boolean",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":true})",
     .accepted = false},
    {.name = "version_string",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":"1"})",
     .accepted = false},
    {.name = "path_not_string",
     .text = R"({"configPath":1,"provider":"claude","schemaVersion":1})",
     .accepted = false},
    {.name = "provider_missing",
     .text = R"({"configPath":"/c","schemaVersion":1})",
     .accepted = false},
    {.name = "not_an_object", .text = R"(["/c","claude",1])", .accepted = false},
    {.name = "truncated",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":1)",
     .accepted = false},
    {.name = "trailing_junk",
     .text = R"({"configPath":"/c","provider":"claude","schemaVersion":1}x)",
     .accepted = false},
};

class ManifestDecode : public testing::TestWithParam<ManifestRefusal> {};

// Checks only whether a value came back; that its members are the right ones is left to the round
// trip.
TEST_P(ManifestDecode, TypesAreChecked) {
  EXPECT_EQ(Manifest::decode(GetParam().text).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Manifest, ManifestDecode, testing::ValuesIn(kManifestRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Agent description ----

struct DescriptionRow {
  const char* name;
  AgentDescription description;
};

// Row 0 is also used by index in ReadsBinaryPropertyLists, so keep a fully populated description
// first. Umask 077 is octal, 63 in decimal. In the markup row, "v&amp;" must come back with those
// same characters and not as "v&", which holds only if the writer escapes the ampersand that is
// already there. The last row takes exitTimeOut to 18446744073709551615, the largest unsigned
// 64-bit value, which a signed or floating-point step on the way would spoil.
const DescriptionRow kDescriptionRows[] = {
    {.name = "as_preparation_writes",
     .description = {.label = "com.brenlo.lumoGauge.claude-refresh",
                     .programArguments =
                         std::vector<std::string>{"/i/quota-courier", "--mailbox", "/m"},
                     .environmentVariables =
                         std::map<std::string, std::string>{{"HOME", "/h"}, {"PATH", "/usr/bin"}},
                     .runAtLoad = true,
                     .keepAlive = true,
                     .umask = 077,
                     .throttleInterval = 10,
                     .processType = "Background",
                     .standardOutPath = "/l/output.log",
                     .standardErrorPath = "/l/events.log"}},
    {.name = "empty_document", .description = {}},
    {.name = "markup_characters_escaped",
     .description = {.label = "a&b<c>d\"e'f]]>",
                     .programArguments = std::vector<std::string>{"/p", "--x=<&>", "]]>"},
                     .environmentVariables =
                         std::map<std::string, std::string>{{"K<&>", "v&amp;"}}}},
    {.name = "spaces_tabs_newlines_and_unicode_kept",
     .description = {.label = "  lead and trail  ",
                     .programArguments =
                         std::vector<std::string>{"/a b/c", "line\nbreak", "\ttab", "中文 ü"}}},
    {.name = "empty_strings_and_containers",
     .description = {.label = "",
                     .programArguments = std::vector<std::string>{},
                     .environmentVariables = std::map<std::string, std::string>{{"E", ""}}}},
    {.name = "booleans_false_and_integer_extremes",
     .description = {.runAtLoad = false,
                     .keepAlive = false,
                     .umask = 0,
                     .throttleInterval = 0,
                     .exitTimeOut = 18446744073709551615u}},
};

class AgentDescriptionRoundTrip : public testing::TestWithParam<DescriptionRow> {};

TEST_P(AgentDescriptionRoundTrip, DecodesWhatItEncodes) {
  auto xml = GetParam().description.encode();
  ASSERT_TRUE(xml);
  auto decoded = AgentDescription::decode(*xml);
  // The streamed message is evaluated only when the assertion fails, so error() is not read from a
  // successful result.
  ASSERT_TRUE(decoded) << decoded.error().key << " " << decoded.error().problem << "\n" << *xml;
  EXPECT_TRUE(*decoded == GetParam().description) << *xml;
}

INSTANTIATE_TEST_SUITE_P(AgentDescription, AgentDescriptionRoundTrip,
                         testing::ValuesIn(kDescriptionRows),
                         [](const auto& test) { return std::string(test.param.name); });

// Each bad string is tried as a label, an argument, an environment name and an environment value,
// since a check made in only some of these places would let the others through.
TEST(AgentDescription, RefusesToWriteWhatXmlCannotCarry) {
  // The first string needs its explicit length, or construction would stop at the NUL and leave a
  // harmless "a". An XML parser turns a carriage return into a newline, so it would not survive
  // reading. XML 1.0 forbids the control character 1, and the last two strings are not UTF-8: 0xff
  // never occurs in it, and 0xc3 opens a two-byte sequence that is cut short.
  for (std::string bad : {std::string("a\0b", 3), std::string("cr\r"), std::string("\x01"),
                          std::string("\xff\xfe"), std::string("\xc3")}) {
    EXPECT_FALSE(AgentDescription{.label = bad}.encode()) << bad;
    EXPECT_FALSE(AgentDescription{.programArguments = std::vector<std::string>{bad}}.encode())
        << bad;
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // in the map's template arguments.
    EXPECT_FALSE(
        (AgentDescription{.environmentVariables = std::map<std::string, std::string>{{bad, "v"}}}
             .encode()));
    EXPECT_FALSE(
        (AgentDescription{.environmentVariables = std::map<std::string, std::string>{{"K", bad}}}
             .encode()));
  }
}

std::string binaryForm(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  if (root == nullptr) return {};
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &binary, &length);
  plist_free(root);
  std::string bytes(binary != nullptr ? binary : "", length);
  plist_to_bin_free(binary);
  return bytes;
}

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// This system writes XML only, and libplist's binary reader aborts the process on some
// crafted input, so the binary form is refused before libplist sees it, however sound.
TEST(AgentDescription, RefusesBinaryPropertyLists) {
  auto xml = kDescriptionRows[0].description.encode();
  ASSERT_TRUE(xml);
  const std::pair<const char*, std::string> cases[] = {
      {"a_sound_description", binaryForm(*xml)},
      // EnvironmentVariables holds a UTF-16 key "A\0\u00e9": libplist asserts on its length.
      {"utf16_key_holding_nul",
       fromHex("62706c6973743030d3010203040507554c6162656c5f101050726f6772616d417267756d656e7473"
               "5f1014456e7669726f6e6d656e745661726961626c65735f1011636f6d2e6578616d706c652e6167"
               "656e74a106592f62696e2f74727565d10809630041000000e95176080f15283f53555f6269000000"
               "0000000101000000000000000a0000000000000000000000000000006b")},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    auto decoded = AgentDescription::decode(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().key, "");
    EXPECT_EQ(decoded.error().problem, "not a property list");
  }
}

// kHead and kBody must stay above kDecodeRows: objects at namespace scope in one file are
// initialised in order of definition, and the rows concatenate these strings. kHead leaves the
// plist element open, so each row supplies the closing tag or omits it on purpose.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const std::string kBody = "<dict><key>Label</key><string>x</string></dict>";

// A refused row must match both key and problem of the error. An accepted row may leave problem
// out, which makes it null.
struct DecodeRow {
  const char* name;
  std::string bytes;
  const char* key;  // nullptr: accepted
  const char* problem;
};

// The rows run from accepted documents, through bytes that are not a property list, to well-formed
// lists with a value of the wrong type, where the error names the offending key. Several refused
// rows guard against lenient parsing: kHead + kBody holds a complete dictionary and lacks only the
// closing plist tag, yet must fail. There is no conversion between types either: Umask given as
// the string "63" is refused although the number 63 would be a valid integer.
const DecodeRow kDecodeRows[] = {
    {.name = "well_formed", .bytes = kHead + kBody + "</plist>\n", .key = nullptr},
    {.name = "no_doctype_and_comments",
     .bytes = "<plist><!-- c --><dict><!-- d --><key>Label</key><string>x</string></dict></plist>",
     .key = nullptr},
    {.name = "unknown_keys_ignored",
     .bytes = kHead + "<dict><key>Other</key><array><integer>1</integer></array></dict></plist>",
     .key = nullptr},
    {.name = "truncated_without_plist_end",
     .bytes = kHead + kBody,
     .key = "",
     .problem = "not a property list"},
    {.name = "truncated_mid_dict",
     .bytes = kHead + "<dict><key>Label</key><string>x</str",
     .key = "",
     .problem = "not a property list"},
    {.name = "trailing_junk",
     .bytes = kHead + kBody + "</plist>\njunk",
     .key = "",
     .problem = "not a property list"},
    {.name = "trailing_element",
     .bytes = kHead + kBody + "</plist><plist/>",
     .key = "",
     .problem = "not a property list"},
    {.name = "key_without_value",
     .bytes = kHead + "<dict><key>Label</key><string>x</string><key>KeepAlive</key></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "two_keys_in_a_row",
     .bytes = kHead + "<dict><key>A</key><key>Label</key><string>x</string></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "text_between_elements",
     .bytes = kHead + "<dict>t<key>Label</key><string>x</string></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "unknown_element",
     .bytes = kHead + "<dict><key>Label</key><str>x</str></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "two_top_level_values",
     .bytes = kHead + kBody + kBody + "</plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "entity_declared",
     .bytes = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e "
              "\"x\">]><plist><dict><key>Label</key><string>&e;</string></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "undeclared_entity",
     .bytes = kHead + "<dict><key>Label</key><string>&e;</string></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "invalid_utf8",
     .bytes = kHead + "<dict><key>Label</key><string>\xff</string></dict></plist>",
     .key = "",
     .problem = "not a property list"},
    {.name = "empty", .bytes = "", .key = "", .problem = "not a property list"},
    {.name = "binary_garbage",
     .bytes = "bplist00garbage",
     .key = "",
     .problem = "not a property list"},
    {.name = "top_level_array",
     .bytes = kHead + "<array/></plist>",
     .key = "",
     .problem = "not a dictionary"},
    {.name = "label_not_string",
     .bytes = kHead + "<dict><key>Label</key><integer>1</integer></dict></plist>",
     .key = "Label",
     .problem = "must be a string"},
    {.name = "arguments_not_array",
     .bytes = kHead + "<dict><key>ProgramArguments</key><string>/p</string></dict></plist>",
     .key = "ProgramArguments",
     .problem = "must be an array"},
    {.name = "arguments_not_strings",
     .bytes = kHead + "<dict><key>ProgramArguments</key><array><true/></array></dict></plist>",
     .key = "ProgramArguments",
     .problem = "must hold only strings"},
    {.name = "environment_not_strings",
     .bytes = kHead + "<dict><key>EnvironmentVariables</key><dict><key>A</key><integer>1</"
                      "integer></dict></dict></plist>",
     .key = "EnvironmentVariables",
     .problem = "must map names to strings"},
    {.name = "environment_not_dict",
     .bytes = kHead + "<dict><key>EnvironmentVariables</key><array/></dict></plist>",
     .key = "EnvironmentVariables",
     .problem = "must be a dictionary"},
    {.name = "keep_alive_string",
     .bytes = kHead + "<dict><key>KeepAlive</key><string>YES</string></dict></plist>",
     .key = "KeepAlive",
     .problem = "must be a boolean"},
    {.name = "umask_string",
     .bytes = kHead + "<dict><key>Umask</key><string>63</string></dict></plist>",
     .key = "Umask",
     .problem = "must be an integer"},
    {.name = "throttle_real",
     .bytes = kHead + "<dict><key>ThrottleInterval</key><real>1.5</real></dict></plist>",
     .key = "ThrottleInterval",
     .problem = "must be an integer"},
};

class AgentDescriptionDecode : public testing::TestWithParam<DecodeRow> {};

TEST_P(AgentDescriptionDecode, RefusesWhatIsNotAWellFormedDescription) {
  const DecodeRow& row = GetParam();
  auto decoded = AgentDescription::decode(row.bytes);
  // Returns early because an accepted result has no error to compare.
  if (row.key == nullptr) {
    EXPECT_TRUE(decoded) << decoded.error().key << " " << decoded.error().problem;
    return;
  }
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().key, row.key);
  EXPECT_EQ(decoded.error().problem, row.problem);
}

INSTANTIATE_TEST_SUITE_P(AgentDescription, AgentDescriptionDecode, testing::ValuesIn(kDecodeRows),
                         [](const auto& test) { return std::string(test.param.name); });

// The same integer Label that the table expects to be refused by default is dropped here, as is
// the array given for EnvironmentVariables, while the well-typed ProgramArguments beside them is
// kept.
TEST(AgentDescription, WrongTypesCanCountAsAbsent) {
  std::string bytes = kHead +
                      "<dict><key>Label</key><integer>1</integer>"
                      "<key>ProgramArguments</key><array><string>/p</string></array>"
                      "<key>EnvironmentVariables</key><array/></dict></plist>";
  auto decoded = AgentDescription::decode(bytes, AgentDescription::WrongType::treatAsAbsent);
  ASSERT_TRUE(decoded);
  // Comparing the whole description also proves that nothing was left behind from the two dropped
  // values.
  EXPECT_TRUE(*decoded == AgentDescription{.programArguments = std::vector<std::string>{"/p"}});
  // Not a well-formed document is refused in either mode.
  EXPECT_FALSE(AgentDescription::decode(kHead + kBody, AgentDescription::WrongType::treatAsAbsent));
}

}  // namespace
}  // namespace installation
