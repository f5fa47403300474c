/*
 * Checks how command-line arguments become Options and how Options become daemon arguments again.
 * A table feeds argument lists to Options::parse and expects either a complete Options value or
 * the invalid_arguments code. Expected values come from two small builders that match the shared
 * argument lists, so a row states only what differs. The last test goes the other way and shows
 * what a prepared daemon is started with.
 */
#include "helper/runtime/options.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace courier {
namespace {

using Args = std::vector<std::string>;

// The order matters as well as the content: daemonArguments() must return exactly this sequence.
const Args kDaemon = {"--mailbox", "/m", "--claude-bin", "/b", "--config-file", "/c"};
const Args kPreparation = {"--launch-agent-plist", "/p", "--helper-executable", "/e",
                           "--log-directory",      "/l"};

// The left side is taken by value, so appending never changes the shared lists.
Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Options daemonOptions(std::optional<std::string> profile = std::nullopt, bool once = false) {
  Options options;
  options.mailbox = "/m";
  options.binary = "/b";
  options.config = "/c";
  options.profileDirectory = std::move(profile);
  options.once = once;
  return options;
}

// Builds on the daemon options, because preparation needs the mailbox, binary and config paths
// too; `once` stays false, since the two modes exclude each other.
Options preparationOptions(std::optional<std::string> profile = std::nullopt) {
  Options options = daemonOptions(std::move(profile));
  options.preparation = Options::Preparation{"/p", "/e", "/l"};
  return options;
}

struct ParseCase {
  std::string name;
  Args arguments;
  std::optional<Options> expected;  // absent: invalid_arguments
};

// Filled from the lists and builders above during static initialization, which runs in order of
// definition, so kDaemon and kPreparation must stay ahead of it. The row with a NUL passes the
// length 4 explicitly, since a plain literal would end at "/a" and be a valid path.
const ParseCase kParseCases[] = {
    {"daemon", kDaemon, daemonOptions()},
    {"daemon_any_order",
     Args{"--config-file", "/c", "--once", "--claude-bin", "/b", "--mailbox", "/m"},
     daemonOptions(std::nullopt, true)},
    {"daemon_with_profile", kDaemon + Args{"--profile-directory", "/home/u/.claude"},
     daemonOptions("/home/u/.claude")},
    {"path_standardized",
     Args{"--mailbox", "/a/./b/../c", "--claude-bin", "/b/", "--config-file", "//c"},
     [] {
       // In "/a/./b/../c" the dot disappears and ".." cancels "b", giving "/a/c". "/b/" and "//c"
       // reduce to the builder's "/b" and "/c", so only the mailbox is set here.
       Options options = daemonOptions();
       options.mailbox = "/a/c";
       return options;
     }()},
    {"preparation", Args{"--prepare-installation"} + kDaemon + kPreparation, preparationOptions()},
    {"preparation_with_profile",
     kPreparation + kDaemon + Args{"--profile-directory", "/q", "--prepare-installation"},
     preparationOptions("/q")},
    {"no_arguments", {}, std::nullopt},
    {"repeated_option", kDaemon + Args{"--mailbox", "/b"}, std::nullopt},
    {"repeated_once", kDaemon + Args{"--once", "--once"}, std::nullopt},
    {"repeated_prepare",
     Args{"--prepare-installation", "--prepare-installation"} + kDaemon + kPreparation,
     std::nullopt},
    {"value_missing_at_end", Args{"--claude-bin", "/b", "--config-file", "/c", "--mailbox"},
     std::nullopt},
    {"option_as_value_fails_path_rule",
     Args{"--mailbox", "--once", "--claude-bin", "/b", "--config-file", "/c"}, std::nullopt},
    {"relative_path", Args{"--mailbox", "mailbox", "--claude-bin", "/b", "--config-file", "/c"},
     std::nullopt},
    {"empty_path", Args{"--mailbox", "", "--claude-bin", "/b", "--config-file", "/c"},
     std::nullopt},
    {"nul_in_path",
     Args{"--mailbox", std::string("/a\0b", 4), "--claude-bin", "/b", "--config-file", "/c"},
     std::nullopt},
    {"relative_profile", kDaemon + Args{"--profile-directory", "p"}, std::nullopt},
    {"missing_config", Args{"--mailbox", "/m", "--claude-bin", "/b"}, std::nullopt},
    {"unknown_option", kDaemon + Args{"--verbose"}, std::nullopt},
    {"short_option", kDaemon + Args{"-m", "/m"}, std::nullopt},
    {"equals_form", Args{"--mailbox=/m", "--claude-bin", "/b", "--config-file", "/c"},
     std::nullopt},
    {"stray_positional", kDaemon + Args{"/x"}, std::nullopt},
    {"preparation_option_without_mode", kDaemon + Args{"--launch-agent-plist", "/x"}, std::nullopt},
    {"prepare_with_once", Args{"--prepare-installation", "--once"} + kDaemon + kPreparation,
     std::nullopt},
    {"prepare_without_log_directory",
     Args{"--prepare-installation", "--launch-agent-plist", "/p", "--helper-executable", "/e"} +
         kDaemon,
     std::nullopt},
    {"prepare_with_relative_plist",
     Args{"--prepare-installation", "--launch-agent-plist", "p", "--helper-executable", "/e",
          "--log-directory", "/l"} +
         kDaemon,
     std::nullopt},
};

class ParseOptions : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptions, AsSpecified) {
  auto parsed = Options::parse(GetParam().arguments);
  if (GetParam().expected) {
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), *GetParam().expected);
  } else {
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().code, code::invalidArguments);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ParseOptions, testing::ValuesIn(kParseCases),
                         testsupport::CaseName());

// Both `once` and the preparation paths are set, yet neither reaches the result. A profile
// directory does, and it comes last.
TEST(DaemonArguments, NeverCarryOnceOrPreparation) {
  Options options = preparationOptions();
  options.once = true;
  EXPECT_EQ(options.daemonArguments(), kDaemon);
  options.profileDirectory = "/q";
  EXPECT_EQ(options.daemonArguments(), (kDaemon + Args{"--profile-directory", "/q"}));
}

}  // namespace
}  // namespace courier
