// Decoding the usage document of a successful response.

#include <gtest/gtest.h>

#include "common/json.h"
#include "gauge/client/usage_reading.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

using common::Json;

// A usage document as the helper writes it, around `utilization`.
Json document(const std::string& utilization) {
  // The text is spliced in raw, so any JSON value can stand for the utilization, even `[]`. It
  // must be valid JSON, as the parse result is dereferenced unchecked.
  return *common::parseJson(
      R"({"cachedUsageUtilization":{"accountUuid":"5b0c1b8e-6f4e-4a59-9d3a-2f1d7c0e9a41",)"
      R"("fetchedAtMs":1772340000000,"utilization":)" +
      utilization +
      R"(},"completedAtMs":1772340000500.5,"oauthAccount":{"accountUuid":)"
      R"("5b0c1b8e-6f4e-4a59-9d3a-2f1d7c0e9a41","emailAddress":"sample.user@example.com"},)"
      R"("schemaVersion":1,"source":"official_cli"})");
}

TEST(UsageReading, DecodesTheHelpersDocument) {
  auto reading = UsageReading::decode(document(std::string(fakeclaude::kSanitizedUtilization)));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->accountUuid, fakeclaude::kAccountUuid);
  EXPECT_EQ(reading->emailAddress, "sample.user@example.com");
  // The half millisecond must survive decoding, so the time has to stay a double.
  EXPECT_EQ(reading->completedAtMs, 1772340000500.5);
  ASSERT_EQ(reading->windows.size(), 2u);
  // The reset time is kept both as the helper's text and as milliseconds: 08:15:30.123Z on that
  // day is 1772352930 s, and the fraction adds the final 123.
  EXPECT_EQ(reading->windows[0], (Meter{.kind = MeterKind::fiveHour,
                                        .percent = 37.5,
                                        .resetsAt = "2026-03-01T08:15:30.123Z",
                                        .resetsAtMs = 1772352930123}));
  EXPECT_EQ(reading->windows[1].kind, MeterKind::sevenDay);
  ASSERT_EQ(reading->limits.size(), 3u);
  EXPECT_EQ(reading->limits[0].kind, MeterKind::session);
  EXPECT_EQ(reading->limits[1].kind, MeterKind::weeklyAll);
  EXPECT_EQ(reading->limits[2].kind, MeterKind::weeklyScoped);
  EXPECT_EQ(reading->limits[2].modelName, "Opus");
  // The decoded reading keeps the document it came from, and its text must match dumpJson of that
  // document exactly.
  EXPECT_EQ(reading->documentText(), common::dumpJson(reading->document));
}

// `utilization` is JSON text placed into an otherwise usable document, so only that part decides
// whether the case is accepted.
struct DecodeCase {
  std::string name;
  std::string utilization;
  bool accepted;
};

// Two outcomes are told apart. A null window or a limit of an unknown kind is skipped and the rest
// still counts, while a known entry with a missing or wrong field refuses the whole document. The
// null window case is accepted with "x" as its reset time, so for a window the time has to be
// present but need not be a real date; the boolean percent is thus refused for the percent, not
// for the "x".
const DecodeCase kDecodeCases[] = {
    {.name = "windows_in_fixed_order_whatever_the_text_order",
     .utilization = R"({"seven_day":{"resets_at":"2026-03-05T00:00:00Z","utilization":1},)"
                    R"("five_hour":{"resets_at":"2026-03-01T08:15:30Z","utilization":2}})",
     .accepted = true},
    {.name = "null_window_skipped",
     .utilization = R"({"five_hour":null,"seven_day":{"resets_at":"x","utilization":1}})",
     .accepted = true},
    {.name = "unknown_limit_kind_skipped",
     .utilization = R"({"limits":[{"kind":"monthly"},{"kind":"session","percent":3,)"
                    R"("resets_at":"2026-03-01T08:15:30Z"}]})",
     .accepted = true},
    {.name = "window_without_reset_refused",
     .utilization = R"({"five_hour":{"utilization":1}})",
     .accepted = false},
    {.name = "negative_percent_refused",
     .utilization = R"({"limits":[{"kind":"session","percent":-1,"resets_at":"x"}]})",
     .accepted = false},
    {.name = "boolean_percent_refused",
     .utilization = R"({"five_hour":{"resets_at":"x","utilization":true}})",
     .accepted = false},
    {.name = "scoped_limit_without_model_name_refused",
     .utilization = R"({"limits":[{"kind":"weekly_scoped","percent":1,"resets_at":"x",)"
                    R"("scope":{"model":{"id":"m"}}}]})",
     .accepted = false},
    {.name = "limits_not_an_array_refused", .utilization = R"({"limits":{}})", .accepted = false},
    {.name = "utilization_not_an_object_refused", .utilization = "[]", .accepted = false},
};

class UsageReadingDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(UsageReadingDecode, AcceptsExactlyUsableDocuments) {
  auto reading = UsageReading::decode(document(GetParam().utilization));
  ASSERT_EQ(reading.has_value(), GetParam().accepted);
  // In the first case the text puts seven_day before five_hour, yet the windows must come out
  // ordered by kind. This relies on MeterKind declaring its values in that order.
  if (reading && !reading->windows.empty()) {
    EXPECT_TRUE(std::is_sorted(reading->windows.begin(), reading->windows.end(),
                               [](const Meter& a, const Meter& b) { return a.kind < b.kind; }));
  }
}

INSTANTIATE_TEST_SUITE_P(All, UsageReadingDecode, testing::ValuesIn(kDecodeCases),
                         testsupport::CaseName());

TEST(UsageReading, RefusesAnythingButAUsageDocument) {
  EXPECT_FALSE(UsageReading::decode(Json::array()));
  // Each document below starts from the same base and changes one field: another version number,
  // no account, or the time as the string "1", which must not be converted to a number.
  Json wrongVersion = document("{}");
  wrongVersion["schemaVersion"] = 2;
  EXPECT_FALSE(UsageReading::decode(wrongVersion));
  Json noAccount = document("{}");
  noAccount.erase("oauthAccount");
  EXPECT_FALSE(UsageReading::decode(noAccount));
  Json noTime = document("{}");
  noTime["completedAtMs"] = "1";
  EXPECT_FALSE(UsageReading::decode(noTime));
}

}  // namespace
}  // namespace gauge
