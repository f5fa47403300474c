#include <gtest/gtest.h>

#include "common/rfc3339.h"
#include "tests/support/case_name.h"

namespace common {
namespace {

struct DateCase {
  const char* name;
  const char* text;
  bool accepted;
};

const DateCase kDateCases[] = {
    {"fraction_utc", "2026-03-01T08:15:30.123Z", true},
    {"whole_seconds_utc", "2026-03-01T08:15:30Z", true},
    {"positive_offset", "2026-03-01T10:15:30+02:00", true},
    {"negative_offset_long_fraction", "2026-03-01T10:15:30.123456789-05:30", true},
    {"leap_day", "2024-02-29T00:00:00Z", true},
    {"leap_day_of_400_year", "2000-02-29T00:00:00Z", true},
    {"end_of_day", "2026-12-31T23:59:59Z", true},
    {"space_instead_of_t", "2026-03-01 08:15:30Z", false},
    {"date_only", "2026-03-01", false},
    {"no_zone", "2026-03-01T08:15:30", false},
    {"no_seconds", "2026-03-01T08:15Z", false},
    {"empty_fraction", "2026-03-01T08:15:30.Z", false},
    {"lower_case_t", "2026-03-01t08:15:30Z", false},
    {"lower_case_z", "2026-03-01T08:15:30z", false},
    {"compact_offset", "2026-03-01T08:15:30+0200", false},
    {"february_30", "2026-02-30T00:00:00Z", false},
    {"february_29_common_year", "2026-02-29T00:00:00Z", false},
    {"february_29_of_1900", "1900-02-29T00:00:00Z", false},
    {"april_31", "2026-04-31T00:00:00Z", false},
    {"month_13", "2026-13-01T00:00:00Z", false},
    {"day_0", "2026-03-00T00:00:00Z", false},
    {"hour_24", "2026-03-01T24:00:00Z", false},
    {"minute_60", "2026-03-01T08:60:00Z", false},
    {"second_60", "2026-03-01T08:15:60Z", false},
    {"offset_hour_24", "2026-03-01T08:15:30+24:00", false},
    {"trailing_text", "2026-03-01T08:15:30Zx", false},
    {"short_year", "226-03-01T08:15:30Z", false},
};

class Rfc3339 : public ::testing::TestWithParam<DateCase> {};

TEST_P(Rfc3339, AcceptsOnlyRealDateTimes) {
  EXPECT_EQ(isRfc3339DateTime(GetParam().text), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(All, Rfc3339, ::testing::ValuesIn(kDateCases), testsupport::CaseName());

TEST_P(Rfc3339, NamesAnInstantExactlyWhenAccepted) {
  EXPECT_EQ(rfc3339EpochMs(GetParam().text).has_value(), GetParam().accepted);
}

struct InstantCase {
  const char* name;
  const char* text;
  double epochMs;
};

const InstantCase kInstantCases[] = {
    {"epoch", "1970-01-01T00:00:00Z", 0},
    {"before_epoch", "1969-12-31T23:59:59Z", -1000},
    {"fraction_kept", "2026-03-01T08:15:30.123Z", 1772352930123},
    {"positive_offset_is_earlier_in_utc", "2026-03-01T10:15:30+02:00", 1772352930000},
    {"negative_half_hour_offset", "2026-03-01T02:45:30-05:30", 1772352930000},
    {"leap_day_of_400_year", "2000-02-29T12:00:00Z", 951825600000},
    {"after_leap_day", "2024-03-01T00:00:00Z", 1709251200000},
};

class Rfc3339Instant : public ::testing::TestWithParam<InstantCase> {};

TEST_P(Rfc3339Instant, CountsCalendarAndZone) {
  auto ms = rfc3339EpochMs(GetParam().text);
  ASSERT_TRUE(ms);
  EXPECT_NEAR(*ms, GetParam().epochMs, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(All, Rfc3339Instant, ::testing::ValuesIn(kInstantCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace common
