#include <gtest/gtest.h>

#include "gauge/cli/cli_options.h"
#include "tests/support/case_name.h"

namespace gauge {
namespace {

using namespace std::chrono_literals;
using Command = CliOptions::Command;

struct OptionsCase {
  std::string name;
  std::vector<std::string> arguments;
  std::optional<CliOptions> parsed;  // absent: a usage error
};

const OptionsCase kOptionsCases[] = {
    {.name = "nothing_asks_for_the_table", .arguments = {}, .parsed = CliOptions{}},
    {.name = "json", .arguments = {"--json"}, .parsed = CliOptions{.json = true}},
    {.name = "cached_json",
     .arguments = {"--cached", "--json"},
     .parsed = CliOptions{.json = true, .cached = true}},
    {.name = "mailbox_separate",
     .arguments = {"--mailbox", "/m"},
     .parsed = CliOptions{.mailbox = "/m"}},
    {.name = "mailbox_joined",
     .arguments = {"--mailbox=/m"},
     .parsed = CliOptions{.mailbox = "/m"}},
    {.name = "timeout_fraction",
     .arguments = {"--timeout", "0.25"},
     .parsed = CliOptions{.timeout = 250ms}},
    {.name = "timeout_largest",
     .arguments = {"--timeout=3600"},
     .parsed = CliOptions{.timeout = 3600s}},
    {.name = "statusline_with_mailbox",
     .arguments = {"statusline", "--mailbox", "/m"},
     .parsed = CliOptions{.command = Command::statusline, .mailbox = "/m"}},
    {.name = "statusline_format_waybar",
     .arguments = {"statusline", "--format", "waybar"},
     .parsed = CliOptions{.command = Command::statusline, .waybar = true}},
    {.name = "statusline_format_plain_before_the_word",
     .arguments = {"--format=plain", "statusline"},
     .parsed = CliOptions{.command = Command::statusline}},
    {.name = "format_unknown_refused",
     .arguments = {"statusline", "--format", "json"},
     .parsed = std::nullopt},
    {.name = "format_without_statusline_refused",
     .arguments = {"--format", "waybar"},
     .parsed = std::nullopt},
    {.name = "history_of_a_window_since_a_day_as_csv",
     .arguments = {"history", "--window", "5h", "--since=24h", "--csv"},
     .parsed = CliOptions{.command = Command::history,
                          .csv = true,
                          .window = "5h",
                          .sinceMs = 24 * 3'600'000.0}},
    {.name = "history_since_without_a_unit_refused",
     .arguments = {"history", "--since", "24"},
     .parsed = std::nullopt},
    {.name = "history_json_and_csv_refused",
     .arguments = {"history", "--json", "--csv"},
     .parsed = std::nullopt},
    {.name = "window_without_history_refused",
     .arguments = {"--window", "5h"},
     .parsed = std::nullopt},
    {.name = "help_wins_over_mistakes",
     .arguments = {"--bogus", "--help"},
     .parsed = CliOptions{.command = Command::help}},
    {.name = "unknown_option_refused", .arguments = {"--jsn"}, .parsed = std::nullopt},
    {.name = "unknown_word_refused", .arguments = {"status"}, .parsed = std::nullopt},
    {.name = "statusline_twice_refused",
     .arguments = {"statusline", "statusline"},
     .parsed = std::nullopt},
    {.name = "mailbox_without_directory_refused",
     .arguments = {"--mailbox"},
     .parsed = std::nullopt},
    {.name = "mailbox_empty_refused", .arguments = {"--mailbox="}, .parsed = std::nullopt},
    {.name = "timeout_zero_refused", .arguments = {"--timeout", "0"}, .parsed = std::nullopt},
    {.name = "timeout_negative_refused", .arguments = {"--timeout", "-1"}, .parsed = std::nullopt},
    {.name = "timeout_word_refused", .arguments = {"--timeout", "forty"}, .parsed = std::nullopt},
    {.name = "timeout_with_unit_refused",
     .arguments = {"--timeout", "40s"},
     .parsed = std::nullopt},
    {.name = "timeout_infinite_refused", .arguments = {"--timeout", "inf"}, .parsed = std::nullopt},
    {.name = "timeout_above_an_hour_refused",
     .arguments = {"--timeout", "3601"},
     .parsed = std::nullopt},
    {.name = "statusline_with_json_refused",
     .arguments = {"statusline", "--json"},
     .parsed = std::nullopt},
    {.name = "statusline_with_timeout_refused",
     .arguments = {"--timeout", "5", "statusline"},
     .parsed = std::nullopt},
    {.name = "cached_with_timeout_refused",
     .arguments = {"--cached", "--timeout", "5"},
     .parsed = std::nullopt},
};

class CliOptionsParse : public testing::TestWithParam<OptionsCase> {};

TEST_P(CliOptionsParse, ParsesOrRefusesWithAMessage) {
  for (Language language : {Language::english, Language::chinese}) {
    auto parsed = parseCliOptions(GetParam().arguments, language);
    // Has to be an assertion that stops the test: if an expected refusal were parsed, going on
    // would dereference an empty optional below.
    ASSERT_EQ(parsed.ok(), GetParam().parsed.has_value());
    if (parsed) {
      // Compares the whole struct, so a field set by mistake fails the row too.
      EXPECT_EQ(*parsed, *GetParam().parsed);
    } else {
      EXPECT_FALSE(parsed.error().empty());
      // A refusal has to be a single line of text, without even a newline at its end.
      EXPECT_EQ(parsed.error().find('\n'), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, CliOptionsParse, testing::ValuesIn(kOptionsCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace gauge
