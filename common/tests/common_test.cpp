#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cmath>
#include <limits>

#include "common/integer_conversion.h"
#include "common/json.h"
#include "common/json_number.h"
#include "common/paths.h"
#include "common/unicode.h"
#include "tests/support/case_name.h"

namespace common {
namespace {

struct NumberCase {
  const char* name;
  const char* json;
  std::optional<std::int64_t> integer;
  std::optional<double> number;
};

const NumberCase kNumberCases[] = {
    {"plain_one", "[1]", 1, 1.0},
    {"float_one", "[1.0]", 1, 1.0},
    {"exponent_one", "[1e0]", 1, 1.0},
    {"negative", "[-3]", -3, -3.0},
    {"boolean_refused", "[true]", std::nullopt, std::nullopt},
    {"false_refused", "[false]", std::nullopt, std::nullopt},
    {"fraction_not_integer", "[1.5]", std::nullopt, 1.5},
    {"two_to_63_refused", "[9223372036854775808]", std::nullopt, 9223372036854775808.0},
    {"minus_two_to_63_kept", "[-9223372036854775808]", INT64_MIN, -9223372036854775808.0},
    {"string_refused", "[\"5\"]", std::nullopt, std::nullopt},
    {"null_refused", "[null]", std::nullopt, std::nullopt},
    {"absent_refused", nullptr, std::nullopt, std::nullopt},
};

class JsonNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, ReadsKindsApart) {
  std::optional<Json> parsed;
  const Json* value = nullptr;  // a member that is absent
  if (GetParam().json != nullptr) {
    parsed = parseJson(GetParam().json);
    ASSERT_TRUE(parsed);
    value = &(*parsed)[0];
  }
  EXPECT_EQ(jsonInteger(value), GetParam().integer);
  EXPECT_EQ(jsonNumber(value), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(All, JsonNumbers, testing::ValuesIn(kNumberCases),
                         testsupport::CaseName());

struct TruncationCase {
  const char* name;
  double value;
  std::optional<std::int64_t> integer;
};

const TruncationCase kTruncationCases[] = {
    {"nan_refused", std::nan(""), std::nullopt},
    {"plus_infinity_refused", std::numeric_limits<double>::infinity(), std::nullopt},
    {"minus_infinity_refused", -std::numeric_limits<double>::infinity(), std::nullopt},
    {"plus_1e20_refused", 1e20, std::nullopt},
    {"minus_1e20_refused", -1e20, std::nullopt},
    {"minus_1e300_refused", -1e300, std::nullopt},
    {"two_to_63_refused", 9223372036854775808.0, std::nullopt},
    {"minus_two_to_63_kept", -9223372036854775808.0, INT64_MIN},
    {"largest_below_two_to_63_kept", 9223372036854774784.0, 9223372036854774784},
    {"minus_zero_is_zero", -0.0, 0},
    {"tiny_is_zero", 1e-300, 0},
    {"fraction_toward_zero", -2.9, -2},
};

class Truncation : public testing::TestWithParam<TruncationCase> {};

TEST_P(Truncation, OnlyWithinRange) {
  EXPECT_EQ(truncatedInteger(GetParam().value), GetParam().integer);
}

INSTANTIATE_TEST_SUITE_P(All, Truncation, testing::ValuesIn(kTruncationCases),
                         testsupport::CaseName());

TEST(Json, RefusesWhatWouldHurtLater) {
  EXPECT_FALSE(parseJson("[1e400]"));
  EXPECT_FALSE(parseJson("{\"a\":"));
  EXPECT_FALSE(parseJson("\"\xff\""));
  EXPECT_FALSE(parseJson(std::string(513, '[') + std::string(513, ']')));
  EXPECT_TRUE(parseJson(std::string(512, '[') + std::string(512, ']')));
  EXPECT_FALSE(parseJson(std::string(1 << 20, '[')));
  EXPECT_FALSE(parseJsonObject("[1]"));
  EXPECT_TRUE(parseJsonObject("{}"));
  EXPECT_EQ(dumpJson(*parseJson(R"({"b":1,"a":{"d":2,"c":1.5}})")),
            R"({"a":{"c":1.5,"d":2},"b":1})");
}

TEST(Paths, StandardizeLexically) {
  EXPECT_EQ(standardizePath("/a/./b/../c"), "/a/c");
  EXPECT_EQ(standardizePath("/a/b/"), "/a/b");
  EXPECT_EQ(standardizePath("//a//b"), "/a/b");
  EXPECT_EQ(standardizePath("/.."), "/");
  EXPECT_EQ(standardizePath("/"), "/");
  // A relative path keeps the ".." it cannot take back.
  EXPECT_EQ(standardizePath("a/../../b"), "../b");
  EXPECT_EQ(standardizePath("./a/.."), ".");
  EXPECT_EQ(pathComponents("/a//./b/../c/"), (std::vector<std::string>{"a", "b", "..", "c"}));
  EXPECT_TRUE(pathComponents("/./").empty());
  EXPECT_EQ(parentPath("/a/b"), "/a");
  EXPECT_EQ(parentPath("/a"), "/");
  EXPECT_EQ(lastComponent("/a/.claude.json"), ".claude.json");
  EXPECT_EQ(joinPath("/h/", "/x"), "/h/x");
}

TEST(Unicode, ControlAndWhitespaceClasses) {
  EXPECT_FALSE(containsControlCharacter("plain text with spaces"));
  EXPECT_TRUE(containsControlCharacter("tab\there"));
  EXPECT_TRUE(containsControlCharacter("zero\xe2\x80\x8bwidth"));  // U+200B, Cf
  EXPECT_TRUE(containsControlCharacter(std::string("nul\0byte", 8)));
  EXPECT_TRUE(containsControlCharacter("bad\xc3"));
  EXPECT_FALSE(containsControlCharacter("\xe4\xb8\xad\xe6\x96\x87"));
  EXPECT_TRUE(containsWhitespaceOrControl("a b"));
  EXPECT_TRUE(
      containsWhitespaceOrControl("a\xc2\xa0"
                                  "b"));  // U+00A0, Zs
  EXPECT_FALSE(containsWhitespaceOrControl("http://h:1"));
}

TEST(Unicode, ScalarsAndWhatIsUnsafeToShow) {
  EXPECT_EQ(firstScalar("\xe7\x95\x8cx")->value, U'\u754c');
  EXPECT_EQ(firstScalar("\xe7\x95\x8cx")->length, 3u);
  EXPECT_FALSE(firstScalar(""));
  EXPECT_FALSE(firstScalar("\xe7\x95"));
  EXPECT_FALSE(firstScalar("\xff"));
  for (char32_t unsafe : {U'\0', U'\x1b', U'\x7f', U'\x85', U'\x9b', U'\u061c', U'\u200e',
                          U'\u202e', U'\u2066', U'\u2069', U'\u2028', U'\u2029', U'\ufeff'}) {
    EXPECT_TRUE(isUnsafeToShow(unsafe)) << static_cast<unsigned>(unsafe);
  }
  for (char32_t safe : {U' ', U'a', U'@', U'\u00a0', U'\u00e9', U'\u754c', U'\U0001F600'}) {
    EXPECT_FALSE(isUnsafeToShow(safe)) << static_cast<unsigned>(safe);
  }
}

// The edges of XML 1.0's character ranges; NUL and the surrogates lie outside.
TEST(Unicode, XmlCharacters) {
  EXPECT_TRUE(
      isXmlText("\t\n\r \xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"));
  EXPECT_TRUE(isXmlText(""));
  EXPECT_FALSE(isXmlText(std::string("\0", 1)));
  EXPECT_FALSE(isXmlText("\x1f"));
  EXPECT_FALSE(isXmlText("\xef\xbf\xbe"));  // U+FFFE
  EXPECT_FALSE(isXmlText("\xef\xbf\xbf"));  // U+FFFF
  EXPECT_FALSE(isXmlText("\xed\xa0\x80"));  // an encoded surrogate: not UTF-8
  EXPECT_FALSE(isXmlText("\xff"));
}

}  // namespace
}  // namespace common
