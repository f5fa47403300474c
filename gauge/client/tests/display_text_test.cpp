// Strings from the mailbox as a terminal or a label receives them.

#include <gtest/gtest.h>

#include "common/json.h"
#include "gauge/client/display_text.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

const std::string kReplaced = "\uFFFD";

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct TextCase {
  std::string name;
  std::string raw;
  std::string shown;
};

const TextCase kTextCases[] = {
    {.name = "address_unchanged",
     .raw = "sample.user@example.com",
     .shown = "sample.user@example.com"},
    {.name = "chinese_unchanged", .raw = "用户@例子.中国", .shown = "用户@例子.中国"},
    {.name = "empty_unchanged", .raw = "", .shown = ""},
    {.name = "escape_sequence_clearing_the_screen", .raw = "\x1b[2J", .shown = kReplaced + "[2J"},
    {.name = "title_set_by_osc", .raw = "\x1b]0;t\x07", .shown = kReplaced + "]0;t" + kReplaced},
    {.name = "nul_line_feed_tab",
     .raw = std::string("a\0b\nc\td", 7),
     .shown = "a" + kReplaced + "b" + kReplaced + "c" + kReplaced + "d"},
    {.name = "del", .raw = "a\x7f", .shown = "a" + kReplaced},
    {.name = "c1_csi", .raw = "\u009b31m", .shown = kReplaced + "31m"},
    {.name = "bidirectional_overrides_and_isolates",
     .raw = "\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u200e\u200f\u061c",
     .shown = repeated(kReplaced, 12)},
    {.name = "line_and_paragraph_separators",
     .raw = "\u2028\u2029",
     .shown = kReplaced + kReplaced},
    {.name = "undecodable_bytes", .raw = "\xff\xfe", .shown = kReplaced + kReplaced},
    {.name = "cut_sequence_each_byte_replaced",
     .raw = "a\xe4\xb8",
     .shown = "a" + kReplaced + kReplaced},
    {.name = "exactly_the_bound_kept",
     .raw = std::string(256, 'x'),
     .shown = std::string(256, 'x')},
    {.name = "one_beyond_the_bound_cut",
     .raw = std::string(257, 'x'),
     .shown = std::string(255, 'x') + "…"},
    {.name = "hundred_kilobytes_cut",
     .raw = std::string(100 * 1024, 'c'),
     .shown = std::string(255, 'c') + "…"},
    {.name = "bound_counts_characters_not_bytes",
     .raw = repeated("界", 256),
     .shown = repeated("界", 256)},
    {.name = "replaced_characters_count_too",
     .raw = std::string(300, '\x1b'),
     .shown = repeated(kReplaced, 255) + "…"},
};

class DisplayTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(DisplayTextCases, ShowsOnlyWhatIsSafe) {
  EXPECT_EQ(displayText(GetParam().raw), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(All, DisplayTextCases, testing::ValuesIn(kTextCases),
                         testsupport::CaseName());

struct JsonCase {
  std::string name;
  std::string json;
  std::string shown;
};

const JsonCase kJsonCases[] = {
    {.name = "plain_unchanged",
     .json = R"({"a":"b","n":1e+20})",
     .shown = R"({"a":"b","n":1e+20})"},
    {.name = "chinese_unchanged", .json = R"({"a":"用户"})", .shown = R"({"a":"用户"})"},
    {.name = "writer_escapes_kept",
     .json = R"({"a":"\u001b[2J"})",
     .shown = R"({"a":"\u001b[2J"})"},
    {.name = "override_escaped", .json = "{\"a\":\"x\u202ey\"}", .shown = R"({"a":"x\u202ey"})"},
    {.name = "del_and_c1_escaped",
     .json = "{\"a\":\"\x7f\u009b\"}",
     .shown = R"({"a":"\u007f\u009b"})"},
    {.name = "in_a_key_too", .json = "{\"\u2028\":1}", .shown = R"({"\u2028":1})"},
    {.name = "astral_format_character_as_surrogates",
     .json = "{\"a\":\"\U000E0041\"}",
     .shown = R"({"a":"\udb40\udc41"})"},
};

class DisplayJsonCases : public testing::TestWithParam<JsonCase> {};

TEST_P(DisplayJsonCases, EscapesWhatIsUnsafeAndMeansTheSame) {
  const std::string shown = displayJson(GetParam().json);
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(common::parseJson(shown), common::parseJson(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(All, DisplayJsonCases, testing::ValuesIn(kJsonCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace gauge
