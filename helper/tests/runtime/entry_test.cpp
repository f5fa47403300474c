// The entry as a user meets it: the built binary, its exit status and its one event line.

#include <gtest/gtest.h>

#include "helper/tests/runtime/runtime_test_support.h"
#include "tests/support/test_support.h"

namespace courier {
namespace {

using testing_support::isSingleEventLine;
using testing_support::runCourier;

const std::vector<std::string> kDaemonArguments = {
    "--mailbox",     "/nonexistent/mailbox",      "--claude-bin", "/nonexistent/claude",
    "--config-file", "/nonexistent/.claude.json", "--once"};

TEST(Entry, RootIsRefusedBeforeParsing) {
  if (!testsupport::testIsRoot()) GTEST_SKIP() << "needs root";
  testsupport::TempDir scratch;
  for (const auto& arguments : {kDaemonArguments, std::vector<std::string>{"--bogus"}}) {
    auto run = runCourier(arguments, {}, scratch.path(), /*asRoot=*/true);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(isSingleEventLine(run.events, "event=helper_failed code=run_as_user"))
        << run.events;
  }
}

TEST(Entry, BadArgumentsExitOneWithInvalidArguments) {
  testsupport::TempDir scratch;
  for (const auto& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--once", "--once"},
        std::vector<std::string>{"--mailbox", "relative"}}) {
    auto run = runCourier(arguments, {}, scratch.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(isSingleEventLine(run.events, "event=helper_failed code=invalid_arguments"))
        << run.events;
  }
}

// A mailbox that cannot be created is a platform error, not one of the helper's codes.
TEST(Entry, UncreatableMailboxFailsWithHelperFailed) {
  testsupport::TempDir scratch;
  auto run = runCourier(kDaemonArguments, {}, scratch.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(isSingleEventLine(run.events, "event=helper_failed code=helper_failed"))
      << run.events;
}

}  // namespace
}  // namespace courier
