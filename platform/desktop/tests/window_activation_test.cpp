#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/desktop/window_activation.h"
#include "tests/support/case_name.h"

namespace desktop {
namespace {

// The time of a launcher's startup id goes to the window manager as the time of the user's
// action: a wrong one lets the window steal the focus or keeps it from ever taking it.
struct TimeCase {
  std::string name;
  std::string id;
  std::optional<std::uint32_t> time;
};

const TimeCase kTimeCases[] = {
    {.name = "launcher_id", .id = "lumoGauge-812-host-1_TIME4242", .time = 4242},
    {.name = "largest_time", .id = "x_TIME4294967295", .time = 4294967295u},
    {.name = "last_mark_counts", .id = "a_TIME12-b_TIME34", .time = 34},
    {.name = "no_mark", .id = "lumo-test-launch-7", .time = std::nullopt},
    {.name = "mark_without_digits", .id = "x_TIME", .time = std::nullopt},
    // Zero is X's "the current time", which would vouch for any moment.
    {.name = "zero_is_no_time", .id = "x_TIME0", .time = std::nullopt},
    {.name = "beyond_32_bits", .id = "x_TIME4294967296", .time = std::nullopt},
    {.name = "trailing_text", .id = "x_TIME12abc", .time = std::nullopt},
    {.name = "signed", .id = "x_TIME-5", .time = std::nullopt},
    {.name = "plus_sign", .id = "x_TIME+5", .time = std::nullopt},
    {.name = "leading_space", .id = "x_TIME 5", .time = std::nullopt},
};

class StartupIdTime : public testing::TestWithParam<TimeCase> {};

TEST_P(StartupIdTime, IsTheDigitsAfterTheLastMark) {
  EXPECT_EQ(startupIdTime(QByteArray::fromStdString(GetParam().id)), GetParam().time);
}

INSTANTIATE_TEST_SUITE_P(All, StartupIdTime, testing::ValuesIn(kTimeCases),
                         testsupport::CaseName());

// A listener ends the feedback of the id it reads back from the message: a space, quote or
// backslash in it that is not escaped ends the value early or names another launch.
struct RemoveCase {
  std::string name;
  std::string id;
  std::string message;
};

const RemoveCase kRemoveCases[] = {
    {.name = "plain", .id = "app-1_TIME5", .message = R"(remove: ID="app-1_TIME5")"},
    {.name = "space", .id = "my app_TIME5", .message = R"(remove: ID="my\ app_TIME5")"},
    {.name = "quote", .id = R"(a"b)", .message = R"(remove: ID="a\"b")"},
    {.name = "backslash", .id = R"(a\b)", .message = R"(remove: ID="a\\b")"},
};

class StartupRemoveMessage : public testing::TestWithParam<RemoveCase> {};

TEST_P(StartupRemoveMessage, QuotesTheId) {
  EXPECT_EQ(startupRemoveMessage(QByteArray::fromStdString(GetParam().id)).toStdString(),
            GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(All, StartupRemoveMessage, testing::ValuesIn(kRemoveCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace desktop
