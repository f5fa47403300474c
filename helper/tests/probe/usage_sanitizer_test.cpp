// The usage report rebuilt into its fixed shape: windows, limits, kinds, reset times, bounds;
// and the proof that the program's cache holds the same answer, fresh.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "helper/probe/probe_failure.h"
#include "helper/probe/usage_document.h"
#include "helper/probe/usage_sanitizer.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"

namespace courier::usage {
namespace {

using common::Json;

// Reports bad JSON as a test failure but carries on with a null value, because ASSERT cannot be
// used in a function that returns something.
Json parsed(std::string_view text) {
  auto value = common::parseJson(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json());
}

// Some rows below spell this time out in their expected JSON, so changing it here means changing
// them too.
constexpr const char* kReset = "2026-03-01T08:15:30Z";

// Owned text built from a reason code or from JSON assembled below.
struct Text {
  // One implicit constructor per source type, because a table row mixes all three. A std::string
  // could not reach Text through the string_view constructor, as that would take two user-defined
  // conversions in a row. Owning the text matters because many rows are built from temporaries,
  // which a view would outlive.
  Text(std::string_view text) : value(text) {}
  Text(const std::string& text) : value(text) {}
  Text(const char* text) : value(text) {}
  std::string value;
};

struct SanitizeCase {
  const char* name;
  std::string report;  // the rate_limits member's JSON, or a whole report after "!"
  Text expected;       // the sanitized object as JSON, or a reason code
};

// Wraps a rate_limits value into a report; a report given whole starts with "!".
std::string reportText(const std::string& row) {
  // JSON cannot start with "!", so the mark is never ambiguous: "!{}" becomes {}, while "null"
  // becomes {"rate_limits":null}.
  if (!row.empty() && row[0] == '!') return row.substr(1);
  return R"({"rate_limits":)" + row + "}";
}

// The utilization is pasted in as raw JSON, so a caller can pass 150, true or a quoted "5"; the
// reset time gets its quotes here. For the length rows, "2026-03-01T08:15:30." has 20 characters:
// with 107 digits and the "Z" that makes 128, which is kept, and with 108 digits 129, which is
// refused.
std::string window(const std::string& utilization, const std::string& reset = kReset) {
  return R"({"utilization":)" + utilization + R"(,"resets_at":")" + reset + R"("})";
}

// The extra text lands just before the closing brace, so it has to begin with its own comma, as in
// ,"scope":{...}.
std::string limit(const std::string& kind, const std::string& extra = "") {
  return R"({"kind":")" + kind + R"(","percent":5,"resets_at":")" + kReset + "\"" + extra + "}";
}

// Used as input here and as the default content of the cache rows below, which is why an
// unmodified cache matches the answer.
const std::string kFiveHour = R"({"five_hour":)" + window("1") + "}";
// What must remain of kFiveHour after sanitizing: the same text, since it holds nothing unknown.
const std::string kKeptFiveHour = R"({"five_hour":)" + window("1") + "}";

// Two refusals are kept apart. When nothing usable is present, as with an empty limits list and no
// window, the code is limitsUnavailable; when a known field has a wrong shape or value, it is
// invalidUsage for the whole report. Only a boolean false in rate_limits_available makes the
// limits not applicable; the number 0 is ignored. A null window is skipped, but a null limits
// member is refused. A utilization above 100 is kept as it is, and reset times keep their fraction
// and offset instead of being normalized.
const SanitizeCase kSanitizeCases[] = {
    {"sample_report", std::string("!") + std::string(fakeclaude::kUsageReport),
     fakeclaude::kSanitizedUtilization},
    {"not_applicable_even_when_valid",
     R"(!{"rate_limits_available":false,"rate_limits":)" + kFiveHour + "}",
     reason::limitsNotApplicable},
    {"availability_as_number_ignored",
     R"(!{"rate_limits_available":0,"rate_limits":)" + kFiveHour + "}", kKeptFiveHour},
    {"no_rate_limits", "!{}", reason::limitsUnavailable},
    {"rate_limits_null", "null", reason::limitsUnavailable},
    {"rate_limits_array", "[]", reason::invalidUsage},
    {"nothing_known", R"({"monthly":{"utilization":1}})", reason::limitsUnavailable},
    {"only_unknown_kind", R"({"limits":[)" + limit("monthly") + "]}", reason::limitsUnavailable},
    {"window_null_skipped", R"({"five_hour":null,"seven_day":)" + window("2") + "}",
     R"({"seven_day":)" + window("2") + "}"},
    {"window_a_number", R"({"five_hour":3})", reason::invalidUsage},
    {"every_legacy_window",
     R"({"five_hour":)" + window("1") + R"(,"seven_day":)" + window("2") + R"(,"seven_day_opus":)" +
         window("3") + R"(,"seven_day_sonnet":)" + window("4") + R"(,"seven_day_oauth_apps":)" +
         window("5") + "}",
     R"({"five_hour":)" + window("1") + R"(,"seven_day":)" + window("2") + R"(,"seven_day_opus":)" +
         window("3") + R"(,"seven_day_sonnet":)" + window("4") + R"(,"seven_day_oauth_apps":)" +
         window("5") + "}"},
    {"utilization_150_kept", R"({"five_hour":)" + window("150") + "}",
     R"({"five_hour":)" + window("150") + "}"},
    {"utilization_minus_zero_is_zero", R"({"five_hour":)" + window("-0.0") + "}",
     R"({"five_hour":)" + window("0") + "}"},
    {"utilization_negative", R"({"five_hour":)" + window("-1") + "}", reason::invalidUsage},
    {"utilization_boolean", R"({"five_hour":)" + window("true") + "}", reason::invalidUsage},
    {"utilization_digits_string", R"({"five_hour":)" + window("\"5\"") + "}", reason::invalidUsage},
    {"utilization_missing", R"({"five_hour":{"resets_at":"2026-03-01T08:15:30Z"}})",
     reason::invalidUsage},
    {"reset_with_fraction_kept", R"({"five_hour":)" + window("1", "2026-03-01T08:15:30.123Z") + "}",
     R"({"five_hour":)" + window("1", "2026-03-01T08:15:30.123Z") + "}"},
    {"reset_with_offset_kept", R"({"five_hour":)" + window("1", "2026-03-01T10:15:30+02:00") + "}",
     R"({"five_hour":)" + window("1", "2026-03-01T10:15:30+02:00") + "}"},
    {"reset_with_space", R"({"five_hour":)" + window("1", "2026-03-01 08:15:30Z") + "}",
     reason::invalidUsage},
    {"reset_date_only", R"({"five_hour":)" + window("1", "2026-03-01") + "}", reason::invalidUsage},
    {"reset_over_128_bytes",
     R"({"five_hour":)" + window("1", "2026-03-01T08:15:30." + std::string(108, '1') + "Z") + "}",
     reason::invalidUsage},
    {"reset_of_128_bytes",
     R"({"five_hour":)" + window("1", "2026-03-01T08:15:30." + std::string(107, '1') + "Z") + "}",
     R"({"five_hour":)" + window("1", "2026-03-01T08:15:30." + std::string(107, '1') + "Z") + "}"},
    {"limits_empty_needs_a_window", R"({"limits":[]})", reason::limitsUnavailable},
    {"limits_empty_left_out", R"({"limits":[],"five_hour":)" + window("1") + "}", kKeptFiveHour},
    {"limits_null", R"({"limits":null,"five_hour":)" + window("1") + "}", reason::invalidUsage},
    {"limits_holding_a_non_object", R"({"limits":[)" + limit("monthly") + ",1]}",
     reason::invalidUsage},
    {"session_scope_dropped",
     R"({"limits":[)" + limit("session", R"(,"scope":{"model":{}})") + "]}",
     R"({"limits":[{"kind":"session","percent":5,"resets_at":"2026-03-01T08:15:30Z"}]})"},
    {"kind_not_a_string", R"({"limits":[{"kind":1,"percent":-5}],"five_hour":)" + window("1") + "}",
     kKeptFiveHour},
    {"percent_negative",
     R"({"limits":[{"kind":"weekly_all","percent":-5,"resets_at":"2026-03-01T08:15:30Z"}]})",
     reason::invalidUsage},
    {"scoped_keeps_name_without_long_id",
     R"({"limits":[)" +
         limit("weekly_scoped", R"(,"scope":{"model":{"display_name":"Opus","id":")" +
                                    std::string(129, 'i') + R"("}})") +
         "]}",
     R"({"limits":[{"kind":"weekly_scoped","percent":5,"resets_at":"2026-03-01T08:15:30Z",)"
     R"("scope":{"model":{"display_name":"Opus"}}}]})"},
    {"scoped_without_display_name",
     R"({"limits":[)" + limit("weekly_scoped", R"(,"scope":{"model":{"id":"x"}})") + "]}",
     reason::invalidUsage},
    {"scoped_without_scope", R"({"limits":[)" + limit("weekly_scoped") + "]}",
     reason::invalidUsage},
    {"scoped_name_over_128_bytes",
     R"({"limits":[)" +
         limit("weekly_scoped",
               R"(,"scope":{"model":{"display_name":")" + std::string(129, 'n') + R"("}})") +
         "]}",
     reason::invalidUsage},
    {"limits_in_report_order",
     R"({"limits":[)" + limit("weekly_all") + "," + limit("session") + "]}",
     R"({"limits":[{"kind":"weekly_all","percent":5,"resets_at":"2026-03-01T08:15:30Z"},)"
     R"({"kind":"session","percent":5,"resets_at":"2026-03-01T08:15:30Z"}]})"},
};

class SanitizedUsage : public ::testing::TestWithParam<SanitizeCase> {};

// The limits rows show how an entry is judged. An unknown or non-string kind is skipped before its
// other fields count, so a percent of -5 does no harm there but refuses the report under
// weekly_all. An element that is not an object refuses it too. A scope is dropped from a session
// entry and required for weekly_scoped, where a display name of 129 bytes is refused while an id
// of that length is merely left out.
TEST_P(SanitizedUsage, KeepsOnlyCheckedKnownFields) {
  auto result = sanitizedUsage(parsed(reportText(GetParam().report)));
  const std::string& expected = GetParam().expected.value;
  // An expectation that does not open with a brace is a reason code. It must not be empty, since
  // front() needs a character.
  if (expected.front() != '{') {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().reasonCode, expected);
    return;
  }
  ASSERT_TRUE(result) << result.error().reasonCode;
  // Both sides are parsed values, so spacing and member order do not matter, but the order of the
  // limits array does. An unknown member left in the result would fail the comparison.
  EXPECT_EQ(*result, parsed(expected));  // numbers compare as numbers
}

INSTANTIATE_TEST_SUITE_P(All, SanitizedUsage, ::testing::ValuesIn(kSanitizeCases),
                         testsupport::CaseName());

TEST(Number, RefusesWhatIsNotAFiniteNonNegativeNumber) {
  // JSON text has no way to write infinity, so the value is made directly.
  Json huge = std::numeric_limits<double>::infinity();
  for (const Json& refused : {Json(true), Json(false), Json("1"), Json(-0.5), huge, Json()}) {
    EXPECT_FALSE(number(&refused)) << refused;
  }
  // The parameter is a pointer, and a null one is refused like a value of the wrong type.
  EXPECT_FALSE(number(nullptr));
  Json minusZero = -0.0;
  ASSERT_TRUE(number(&minusZero));
  // Since -0.0 == 0 holds, the minus zero row in the table above cannot tell the two apart; only
  // the sign bit shows that the sign was removed.
  EXPECT_FALSE(std::signbit(*number(&minusZero)));
}

// The cache proof: which account, how fresh, and the same content.
constexpr double kNow = 1772352000000;
// The account the cache must belong to. Rows give the owner as JSON, so a match is written
// "\"acct\"".
constexpr const char* kAccount = "acct";

struct CacheCase {
  const char* name;
  std::string cache;          // the cachedUsageUtilization member's JSON; empty: absent
  std::string_view expected;  // empty: accepted
};

// Owner and time are pasted in as raw JSON, which lets a row give either one the wrong type, such
// as the number 7 as owner or a quoted time.
std::string cache(const std::string& owner, const std::string& fetchedAtMs,
                  const std::string& utilization = kFiveHour) {
  return R"({"accountUuid":)" + owner + R"(,"fetchedAtMs":)" + fetchedAtMs + R"(,"utilization":)" +
         utilization + "}";
}

// The same instant as kNow, as text; the two must be changed together, along with the times
// written out in the rows.
const std::string kNowText = "1772352000000";

const CacheCase kCacheCases[] = {
    {"fresh", cache("\"acct\"", kNowText), ""},
    {"exactly_60000_ms_old", cache("\"acct\"", "1772351940000"), ""},
    {"61_s_old", cache("\"acct\"", "1772351939000"), reason::cacheNotRefreshed},
    {"one_ms_in_future", cache("\"acct\"", "1772352000001"), reason::cacheNotRefreshed},
    {"fetched_as_string", cache("\"acct\"", "\"1772352000000\""), reason::cacheNotRefreshed},
    {"integers_equal_floats", cache("\"acct\"", kNowText, R"({"five_hour":)" + window("1.0") + "}"),
     ""},
    {"one_percentage_differs", cache("\"acct\"", kNowText, R"({"five_hour":)" + window("2") + "}"),
     reason::cacheNotRefreshed},
    {"unknown_members_ignored",
     cache("\"acct\"", kNowText, R"({"x":1,"five_hour":)" + window("1") + "}"), ""},
    {"cache_fails_sanitizing", cache("\"acct\"", kNowText, R"({"five_hour":3})"),
     reason::cacheNotRefreshed},
    {"utilization_not_object", cache("\"acct\"", kNowText, "[]"), reason::cacheNotRefreshed},
    {"other_account", cache("\"other\"", kNowText), reason::accountChanged},
    {"owner_not_a_string", cache("7", kNowText), reason::cacheIdentityMissing},
    {"no_cache", "", reason::cacheIdentityMissing},
};

class VerifiedCache : public ::testing::TestWithParam<CacheCase> {};

TEST_P(VerifiedCache, ProvesTheAnswerFresh) {
  Json config = Json::object();
  // An empty row leaves the member out entirely, so the no_cache case tests absence and not a null
  // value.
  if (!GetParam().cache.empty()) config["cachedUsageUtilization"] = parsed(GetParam().cache);
  // The answer to compare with goes through the same sanitizing as a real report and is identical
  // for each row, so only the cache varies.
  auto answer = sanitizedUsage(parsed(reportText(kFiveHour)));
  ASSERT_TRUE(answer);
  auto fetched = verifiedCache(config, kAccount, *answer, kNow);
  // Success is mapped to "", the same mark the table uses for an accepted cache, so one comparison
  // serves both outcomes. The returned value itself is not checked.
  EXPECT_EQ(fetched ? "" : fetched.error().reasonCode, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, VerifiedCache, ::testing::ValuesIn(kCacheCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace courier::usage
