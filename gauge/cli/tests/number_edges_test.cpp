// Numbers from the mailbox that break a careless cast or comparison, through every step that
// turns one into an integer or a text: the percentage, the bar, the level, the countdown, the
// age and the instants. The sanitizer tree checks float-cast-overflow, so a cast out of range
// there ends the test.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gauge/cli/usage_format.h"
#include "gauge/presentation/reading_presentation.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

// 2026-03-01T06:02:30Z.
constexpr double kEdgeNow = 1772344950000;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct EdgeCase {
  std::string name;
  double value;
  long long percent;  // roundedPercent
  double fraction;    // the bar's share
  std::string until;  // timeUntil
  std::string ago;    // timeAgo
  bool known;         // isKnownInstant(value, kEdgeNow)
};

const EdgeCase kEdgeCases[] = {
    {.name = "nan",
     .value = std::nan(""),
     .percent = 0,
     .fraction = 0,
     .until = "unknown",
     .ago = "unknown",
     .known = false},
    {.name = "plus_infinity",
     .value = kInfinity,
     .percent = 100,
     .fraction = 1,
     .until = "unknown",
     .ago = "unknown",
     .known = false},
    {.name = "minus_infinity",
     .value = -kInfinity,
     .percent = 0,
     .fraction = 0,
     .until = "due now",
     .ago = "0 s ago",
     .known = false},
    {.name = "plus_1e20",
     .value = 1e20,
     .percent = 100,
     .fraction = 1,
     .until = "in 1157407407407 d 9 h",
     .ago = "1157407407407 d ago",
     .known = false},
    {.name = "minus_1e20",
     .value = -1e20,
     .percent = 0,
     .fraction = 0,
     .until = "due now",
     .ago = "0 s ago",
     .known = false},
    {.name = "plus_1e300",
     .value = 1e300,
     .percent = 100,
     .fraction = 1,
     .until = "unknown",
     .ago = "unknown",
     .known = false},
    {.name = "minus_1e300",
     .value = -1e300,
     .percent = 0,
     .fraction = 0,
     .until = "due now",
     .ago = "0 s ago",
     .known = false},
    {.name = "minus_zero",
     .value = -0.0,
     .percent = 0,
     .fraction = 0,
     .until = "due now",
     .ago = "0 s ago",
     .known = true},
    {.name = "tiny_1e_300",
     .value = 1e-300,
     .percent = 0,
     .fraction = 1e-302,
     .until = "in 1 min",
     .ago = "0 s ago",
     .known = true},
    {.name = "half_rounds_up",
     .value = 99.5,
     .percent = 100,
     .fraction = 0.995,
     .until = "in 1 min",
     .ago = "0 s ago",
     .known = true},
};

class NumberEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(NumberEdges, ConvertOnlyWithinRange) {
  const EdgeCase& row = GetParam();
  EXPECT_EQ(roundedPercent(row.value), row.percent);
  EXPECT_EQ(timeUntil(row.value, Language::english), row.until);
  EXPECT_EQ(timeAgo(row.value, Language::english), row.ago);
  EXPECT_EQ(isKnownInstant(row.value, kEdgeNow), row.known);
}

// A reading no decoder would let through (it refuses what is not finite), built by hand so
// that the value reaches every view.
TEST_P(NumberEdges, ReachEveryViewOfAReading) {
  const EdgeCase& row = GetParam();
  UsageReading reading;
  reading.completedAtMs = row.value;
  reading.windows = {
      Meter{.kind = MeterKind::fiveHour, .percent = row.value, .resetsAtMs = row.value}};
  const std::vector<Row> rows = presentReading(reading, kEdgeNow, Language::english);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].percent, row.percent);
  EXPECT_EQ(rows[0].level, levelOf(row.percent));
  EXPECT_NEAR(rows[0].fraction, row.fraction, 1e-12);
  EXPECT_EQ(rows[0].resetsAtMs.has_value(), row.known);
  if (!row.known) {
    EXPECT_EQ(rows[0].resetsAt, "unknown");
  }
  EXPECT_EQ(reading.isStale(kEdgeNow), true);  // 1970 or unknown: both long ago

  const std::string table = formatTable(reading, kEdgeNow, {.unicode = false});
  EXPECT_EQ(table.find("read time unknown") != std::string::npos, !row.known) << table;
  EXPECT_EQ(formatStatusLine(reading, kEdgeNow), "5h " + std::to_string(row.percent) + "% (stale)");
}

INSTANTIATE_TEST_SUITE_P(All, NumberEdges, testing::ValuesIn(kEdgeCases), testsupport::CaseName());

}  // namespace
}  // namespace gauge
