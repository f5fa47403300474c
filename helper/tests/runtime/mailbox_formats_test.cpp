#include "helper/runtime/mailbox_formats.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace courier {
namespace {

// The same id in both cases: requests and responses keep the spelling they are given, while the
// state table folds its keys to lower case.
constexpr const char* kId = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
constexpr const char* kUpperId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// A request object around `fields` (the text between the braces).
std::string object(const std::string& fields) {
  return "{" + fields + "}";
}
// The three required fields without braces. `more` is pasted on directly, so it must bring its own
// leading comma.
std::string validFields(const std::string& more = "") {
  return std::string("\"schemaVersion\":1,\"requestId\":\"") + kId + "\",\"requestedAtMs\":1.7e12" +
         more;
}

struct DecodeCase {
  std::string name;
  std::string bytes;
  std::optional<Request> expected;  // absent: refused with invalid_request
};

// Rows that change or drop a required field spell out the whole object, because adding to
// validFields would repeat the key instead of replacing its value. The truncated row cuts valid
// text to 40 bytes, which ends inside the request id.
const DecodeCase kDecodeCases[] = {
    {"exponent_time_accepted", object(validFields()), Request{kId, std::nullopt, 1.7e12}},
    {"upper_case_id_kept",
     object(std::string("\"schemaVersion\":1,\"requestId\":\"") + kUpperId +
            "\",\"requestedAtMs\":5"),
     Request{kUpperId, std::nullopt, 5}},
    {"schema_one_point_zero",
     object(std::string("\"schemaVersion\":1.0,\"requestId\":\"") + kId +
            "\",\"requestedAtMs\":2.5"),
     Request{kId, std::nullopt, 2.5}},
    {"account_null_means_none", object(validFields(",\"expectedAccountId\":null")),
     Request{kId, std::nullopt, 1.7e12}},
    {"account_512_bytes",
     object(validFields(",\"expectedAccountId\":\"" + std::string(512, 'a') + "\"")),
     Request{kId, std::string(512, 'a'), 1.7e12}},
    {"extra_key_refused", object(validFields(",\"extra\":1")), std::nullopt},
    {"extra_key_differing_in_case_refused", object(validFields(",\"RequestId\":1")), std::nullopt},
    {"empty_object_refused", "{}", std::nullopt},
    {"top_level_array_refused", "[1]", std::nullopt},
    {"top_level_string_refused", "\"x\"", std::nullopt},
    {"truncated_refused", object(validFields()).substr(0, 40), std::nullopt},
    {"empty_bytes_refused", "", std::nullopt},
    {"schema_true_refused",
     object(std::string("\"schemaVersion\":true,\"requestId\":\"") + kId +
            "\",\"requestedAtMs\":1"),
     std::nullopt},
    {"schema_two_refused",
     object(std::string("\"schemaVersion\":2,\"requestId\":\"") + kId + "\",\"requestedAtMs\":1"),
     std::nullopt},
    {"schema_missing_refused",
     object(std::string("\"requestId\":\"") + kId + "\",\"requestedAtMs\":1"), std::nullopt},
    {"id_not_uuid_refused", object("\"schemaVersion\":1,\"requestId\":\"abc\",\"requestedAtMs\":1"),
     std::nullopt},
    {"id_without_dashes_refused",
     object("\"schemaVersion\":1,\"requestId\":\"3f2504e04f8911d39a0c0305e82c3301\","
            "\"requestedAtMs\":1"),
     std::nullopt},
    {"id_with_braces_refused",
     object(std::string("\"schemaVersion\":1,\"requestId\":\"{") + kId + "}\",\"requestedAtMs\":1"),
     std::nullopt},
    {"id_non_hex_refused",
     object("\"schemaVersion\":1,\"requestId\":\"3g2504e0-4f89-11d3-9a0c-0305e82c3301\","
            "\"requestedAtMs\":1"),
     std::nullopt},
    {"id_number_refused", object("\"schemaVersion\":1,\"requestId\":7,\"requestedAtMs\":1"),
     std::nullopt},
    {"time_string_of_digits_refused",
     object(std::string("\"schemaVersion\":1,\"requestId\":\"") + kId +
            "\",\"requestedAtMs\":\"1700\""),
     std::nullopt},
    {"time_boolean_refused",
     object(std::string("\"schemaVersion\":1,\"requestId\":\"") + kId +
            "\",\"requestedAtMs\":true"),
     std::nullopt},
    {"time_missing_refused",
     object(std::string("\"schemaVersion\":1,\"requestId\":\"") + kId + "\""), std::nullopt},
    {"time_out_of_range_refused",
     object(std::string("\"schemaVersion\":1,\"requestId\":\"") + kId +
            "\",\"requestedAtMs\":1e400"),
     std::nullopt},
    {"account_empty_refused", object(validFields(",\"expectedAccountId\":\"\"")), std::nullopt},
    // 257 characters but 513 bytes: the limit counts UTF-8 bytes.
    {"account_513_bytes_refused",
     object(validFields(",\"expectedAccountId\":\"" +
                        [] {
                          std::string s;
                          // Each step adds one two-byte character, so 256 steps give 512 bytes,
                          // the longest length accepted above, and the final letter goes one over.
                          for (int i = 0; i < 256; ++i) s += "\xC3\xA9";
                          return s + "a";
                        }() +
                        "\"")),
     std::nullopt},
    {"account_number_refused", object(validFields(",\"expectedAccountId\":5")), std::nullopt},
    {"account_object_refused", object(validFields(",\"expectedAccountId\":{}")), std::nullopt},
};

class DecodeRequest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeRequest, AsSpecified) {
  auto decoded = decodeRequest(GetParam().bytes);
  if (GetParam().expected) {
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), *GetParam().expected);
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().code, code::invalidRequest);
  }
}

INSTANTIATE_TEST_SUITE_P(All, DecodeRequest, testing::ValuesIn(kDecodeCases),
                         testsupport::CaseName());

// A null result pointer leaves the "result" key out altogether instead of writing null. The id
// comes back in upper case, exactly as passed in.
TEST(EncodeResponse, FailureHasCodeAndNoResult) {
  EXPECT_EQ(encodeResponse(kUpperId, nullptr, code::cancelled),
            std::string("{\"errorCode\":\"cancelled\",\"requestId\":\"") + kUpperId +
                "\",\"schemaVersion\":1,\"succeeded\":false}");
}

// The input has its keys out of order at the top level, inside "z" and inside the object within
// the array, so the expected text shows sorting at every depth.
TEST(EncodeResponse, SuccessHasSortedResultAndNoCode) {
  auto result = common::parseJsonObject(R"({"z":{"b":1,"a":[{"y":2,"x":1}]},"m":0.25})");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(
      encodeResponse(kId, &*result, std::nullopt),
      std::string(R"({"requestId":")") + kId +
          R"(","result":{"m":0.25,"z":{"a":[{"x":1,"y":2}],"b":1}},"schemaVersion":1,"succeeded":true})");
}

// Builds a state file with `entries` distinct ids that differ only in the last group, the index as
// twelve hex digits. Index 511, for example, gives an id ending in 0000000001ff with the value
// 1511.5. `extra` follows the consumed object and needs its own leading comma.
std::string stateWith(std::size_t entries, const std::string& extra = "") {
  std::string consumed;
  for (std::size_t i = 0; i < entries; ++i) {
    char id[48];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012zx", i);
    // The comma goes before each entry but the first, so zero entries leave an empty object and
    // the JSON stays valid.
    consumed += std::string(i ? "," : "") + "\"" + id + "\":" + std::to_string(1000 + i) + ".5";
  }
  return "{\"schemaVersion\":1,\"consumed\":{" + consumed + "}" + extra + "}";
}

struct StateCase {
  std::string name;
  std::string bytes;
  std::optional<std::size_t> entries;  // absent: refused with state_unavailable
};

// Unlike a request, a state file may hold unknown top-level keys. One entry over 512 refuses the
// whole file; it is not cut down to the limit.
const StateCase kStateCases[] = {
    {"empty_table", R"({"schemaVersion":1,"consumed":{}})", 0},
    {"entries_512_load", stateWith(512), 512},
    {"entries_513_refused", stateWith(513), std::nullopt},
    {"extra_key_ignored", stateWith(3, ",\"later\":[1,2]"), 3},
    {"key_not_uuid_refused", R"({"schemaVersion":1,"consumed":{"abc":1}})", std::nullopt},
    {"boolean_value_refused",
     R"({"schemaVersion":1,"consumed":{"00000000-0000-0000-0000-000000000000":true}})",
     std::nullopt},
    {"string_value_refused",
     R"({"schemaVersion":1,"consumed":{"00000000-0000-0000-0000-000000000000":"1"}})",
     std::nullopt},
    {"consumed_missing_refused", R"({"schemaVersion":1})", std::nullopt},
    {"consumed_array_refused", R"({"schemaVersion":1,"consumed":[]})", std::nullopt},
    {"schema_two_refused", R"({"schemaVersion":2,"consumed":{}})", std::nullopt},
    {"schema_boolean_refused", R"({"schemaVersion":true,"consumed":{}})", std::nullopt},
    {"top_level_array_refused", "[]", std::nullopt},
    {"not_json_refused", "{\"schemaVersion\":1,", std::nullopt},
};

class DecodeState : public testing::TestWithParam<StateCase> {};

TEST_P(DecodeState, AsSpecified) {
  auto decoded = decodeState(GetParam().bytes);
  // This tests whether a count is present, not whether it is nonzero, so the empty table with its
  // expected 0 still takes the success branch.
  if (GetParam().entries) {
    ASSERT_TRUE(decoded.ok());
    // Only the number of entries is compared here; the round trip below checks keys and values.
    EXPECT_EQ(decoded->size(), *GetParam().entries);
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().code, code::stateUnavailable);
  }
}

INSTANTIATE_TEST_SUITE_P(All, DecodeState, testing::ValuesIn(kStateCases), testsupport::CaseName());

// Follows one entry through decode, encode and decode again. The upper-case key becomes kId, the
// schema version read as 1.0 is written as 1, and the quarter millisecond survives because a
// double holds 1700000000000.25 exactly. The second decode shows that encodeState writes what
// decodeState accepts.
TEST(State, KeysAreLowerCasedAndRoundTrip) {
  auto decoded = decodeState(std::string(R"({"schemaVersion":1.0,"consumed":{")") + kUpperId +
                             R"(":1700000000000.25}})");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), (ConsumedTable{{kId, 1700000000000.25}}));
  std::string encoded = encodeState(decoded.value());
  EXPECT_EQ(encoded,
            std::string(R"({"consumed":{")") + kId + R"(":1700000000000.25},"schemaVersion":1})");
  auto again = decodeState(encoded);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), decoded.value());
}

}  // namespace
}  // namespace courier
