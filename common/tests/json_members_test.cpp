#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/json.h"
#include "common/json_members.h"
#include "tests/support/case_name.h"

namespace common {
namespace {

constexpr std::array<std::string_view, 2> kNames = {"keep", "also"};

std::string nested(int depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

struct AcceptanceCase {
  const char* name;
  std::string text;
  bool accepted;
};

// Every refusal sits in a member that is not kept, where no value is built.
const AcceptanceCase kAcceptanceCases[] = {
    {"empty_object", "{}", true},
    {"empty_text_refused", "", false},
    {"white_space_only_refused", " \n", false},
    {"array_refused", R"([{"keep":1}])", false},
    {"scalar_refused", "1", false},
    {"string_refused", R"("keep")", false},
    {"trailing_text_refused", R"({"keep":1} x)", false},
    {"second_object_refused", "{}{}", false},
    {"unclosed_refused", R"({"skip":[1,2)", false},
    {"trailing_comma_refused", R"({"skip":1,})", false},
    {"nul_inside_string_refused", std::string("{\"skip\":\"a\0b\"}", 14), false},
    {"nul_after_object_refused", std::string("{}\0", 3), false},
    {"invalid_utf8_refused", "{\"skip\":\"\xff\"}", false},
    {"lone_surrogate_refused", R"({"skip":"\ud800"})", false},
    {"raw_control_character_refused", "{\"skip\":\"a\tb\"}", false},
    {"number_overflow_refused", R"({"skip":[1e400]})", false},
    {"negative_overflow_refused", R"({"skip":-1e400})", false},
    {"underflow_accepted", R"({"skip":1e-400})", true},
    {"depth_512_accepted", "{\"skip\":" + nested(511) + "}", true},
    {"depth_513_refused", "{\"skip\":" + nested(512) + "}", false},
    {"depth_512_around_a_number_accepted", "{\"skip\":" + nested(511, "1") + "}", true},
    {"depth_512_around_a_string_accepted", "{\"skip\":" + nested(511, "\"s\"") + "}", true},
    {"depth_512_ending_in_an_empty_object_accepted", "{\"skip\":" + nested(510, "{}") + "}", true},
    {"depth_513_around_a_number_refused", "{\"skip\":" + nested(512, "1") + "}", false},
    {"depth_513_ending_in_an_empty_object_refused", "{\"skip\":" + nested(511, "{}") + "}", false},
    {"deep_unclosed_refused", "{\"skip\":" + std::string(1 << 20, '['), false},
    {"brackets_in_strings_not_nesting", "{\"skip\":\"" + std::string(600, '[') + "\"}", true},
    {"escapes_accepted", R"({"skip":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})", true},
    {"byte_order_mark_skipped", "\xEF\xBB\xBF{}", true},
    {"byte_order_mark_alone_refused", "\xEF\xBB\xBF", false},
    {"byte_order_mark_after_refused", "{}\xEF\xBB\xBF", false},
    {"integer_beyond_64_bits_accepted", R"({"skip":18446744073709551616})", true},
    {"negative_integer_beyond_64_bits_accepted", R"({"skip":-9223372036854775809})", true},
    {"utf8_encoded_surrogate_refused", "{\"skip\":\"\xED\xA0\x80\"}", false},
    {"form_feed_is_not_white_space", "{}\f", false},
};

class JsonMembersAcceptance : public testing::TestWithParam<AcceptanceCase> {};

TEST_P(JsonMembersAcceptance, SameAsTheDomAdapter) {
  const auto& row = GetParam();
  EXPECT_EQ(parseJsonObject(row.text).has_value(), row.accepted);
  EXPECT_EQ(parseJsonObjectMembers(row.text, kNames).has_value(), row.accepted);
  EXPECT_EQ(scanJsonObjectString(row.text, "keep").object, row.accepted);
}

INSTANTIATE_TEST_SUITE_P(All, JsonMembersAcceptance, testing::ValuesIn(kAcceptanceCases),
                         testsupport::CaseName());

struct KeptCase {
  const char* name;
  const char* text;
  const char* kept;  // the expected result, as JSON
};

const KeptCase kKeptCases[] = {
    {"only_named_members", R"({"a":1,"keep":{"x":[1,{"y":null}]},"z":{"keep":2}})",
     R"({"keep":{"x":[1,{"y":null}]}})"},
    {"absent_members_left_out", R"({"a":1})", "{}"},
    {"both_names", R"({"also":[],"keep":"s"})", R"({"also":[],"keep":"s"})"},
    {"last_duplicate_wins", R"({"keep":{"old":1},"keep":2})", R"({"keep":2})"},
    {"last_duplicate_replaces_scalar", R"({"keep":2,"keep":{"new":[true]}})",
     R"({"keep":{"new":[true]}})"},
    {"nested_duplicate_last_wins", R"({"keep":{"a":[1],"a":{"b":false}}})",
     R"({"keep":{"a":{"b":false}}})"},
    {"arrays_of_containers", R"({"keep":[[],[{}],{"a":[[1,2],[3]]},"s",-1,1.5,1e0]})",
     R"({"keep":[[],[{}],{"a":[[1,2],[3]]},"s",-1,1.5,1.0]})"},
    {"member_after_skipped_containers", R"({"skip":{"keep":[{"keep":1}]},"keep":3})",
     R"({"keep":3})"},
    {"integers_at_the_64_bit_edges",
     R"({"keep":[18446744073709551615,9223372036854775808,-9223372036854775808,-0]})",
     R"({"keep":[18446744073709551615,9223372036854775808,-9223372036854775808,0]})"},
    {"integer_beyond_64_bits_as_double", R"({"keep":18446744073709551616,"skip":[1]})",
     R"({"keep":1.8446744073709552e19})"},
    {"escaped_nul_kept", R"({"keep":"a\u0000b"})", R"({"keep":"a\u0000b"})"},
};

class JsonMembersKept : public testing::TestWithParam<KeptCase> {};

TEST_P(JsonMembersKept, HoldsWhatTheDomHolds) {
  const auto& row = GetParam();
  auto kept = parseJsonObjectMembers(row.text, kNames);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, *parseJson(row.kept));
  // The same values, kinds included, as the full parse.
  auto full = parseJsonObject(row.text);
  for (auto name : kNames) {
    const Json* mine = member(*kept, name);
    const Json* theirs = member(*full, name);
    ASSERT_EQ(mine == nullptr, theirs == nullptr) << name;
    if (mine != nullptr) {
      EXPECT_EQ(*mine, *theirs) << name;
      EXPECT_EQ(mine->type(), theirs->type()) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, JsonMembersKept, testing::ValuesIn(kKeptCases),
                         testsupport::CaseName());

// The reader's parser is kept from text to text; one far larger than a line gives its
// capacity back, and the reads after it still see their own texts only.
TEST(JsonMembers, ReadsInPlaceAndAfterAnUnusuallyLargeText) {
  std::string large = R"({"keep":")" + std::string(3 << 20, 'x') + R"(","skip":[1,2]})";
  std::string original = large;
  auto kept = parseJsonObjectMembersInPlace(large, kNames);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["keep"].get_ref<const std::string&>().size(), std::size_t{3} << 20);
  EXPECT_EQ(large, original);
  for (int i = 0; i < 3; ++i) {
    std::string small = R"({"also":)" + std::to_string(i) + "}";
    EXPECT_EQ(parseJsonObjectMembersInPlace(small, kNames), Json({{"also", i}}));
    EXPECT_EQ(parseJsonObjectMembers(small, kNames), Json({{"also", i}}));
    EXPECT_EQ(scanJsonObjectString(R"({"keep":"v)" + std::to_string(i) + "\"}", "keep").value,
              "v" + std::to_string(i));
  }
  std::string refused = original.substr(0, original.size() - 1);
  EXPECT_FALSE(parseJsonObjectMembersInPlace(refused, kNames));
}

TEST(JsonMembers, KeepsNumberKindsApart) {
  auto kept = parseJsonObjectMembers(R"({"keep":[1,-1,1.0]})", kNames);
  ASSERT_TRUE(kept);
  const Json& values = (*kept)["keep"];
  EXPECT_TRUE(values[0].is_number_unsigned());
  EXPECT_TRUE(values[1].is_number_integer() && !values[1].is_number_unsigned());
  EXPECT_TRUE(values[2].is_number_float());
}

struct ScanCase {
  const char* name;
  const char* text;
  std::optional<std::string> value;
};

const ScanCase kScanCases[] = {
    {"plain", R"({"type":"control_response"})", "control_response"},
    {"escapes_decoded", R"({"type":"control\u005fres\u0070onse"})", "control_response"},
    {"absent", R"({"kind":"control_response"})", std::nullopt},
    {"not_a_string", R"({"type":["control_response"]})", std::nullopt},
    {"last_string_wins", R"({"type":"a","type":"b"})", "b"},
    {"last_non_string_wins", R"({"type":"a","type":{"x":"b"}})", std::nullopt},
    {"string_after_non_string", R"({"type":1,"type":"c"})", "c"},
    {"nested_type_ignored", R"({"x":{"type":"a"},"y":[{"type":"b"}]})", std::nullopt},
    {"empty_string", R"({"type":""})", ""},
};

class JsonObjectScan : public testing::TestWithParam<ScanCase> {};

TEST_P(JsonObjectScan, ReadsTheTopLevelString) {
  auto scan = scanJsonObjectString(GetParam().text, "type");
  EXPECT_TRUE(scan.object);
  EXPECT_EQ(scan.value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(All, JsonObjectScan, testing::ValuesIn(kScanCases),
                         testsupport::CaseName());

TEST(JsonObjectScan, RefusedTextHasNoValue) {
  auto scan = scanJsonObjectString(R"({"type":"control_request",)", "type");
  EXPECT_FALSE(scan.object);
  EXPECT_FALSE(scan.value);
}

}  // namespace
}  // namespace common
