/*
 * Checks the ways a DirectoryWatch wait can end: a change in the directory, a stop request or the
 * deadline. Waits that should end early get 30s, so a lost wake shows up as timedOut; waits where
 * nothing should happen get 50ms.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "gauge/client/directory_watch.h"
#include "tests/support/test_support.h"

namespace gauge {
namespace {

using namespace std::chrono_literals;
using Wake = DirectoryWatch::Wake;

auto in(std::chrono::milliseconds ms) {
  return std::chrono::steady_clock::now() + ms;
}

TEST(DirectoryWatch, WakesForAFileRenamedInSinceItStarted) {
  testsupport::TempDir dir("gauge-watch");
  testsupport::makeDirectories(dir / "watched");
  DirectoryWatch watch(dir / "watched");
  // Written beside the watched directory and then moved in, so the rename is the one change made
  // there.
  testsupport::writeFile(dir / "staging", "{}");
  std::filesystem::rename(dir / "staging", dir / "watched/response.json");
  EXPECT_EQ(watch.wait(in(30s), {}), Wake::changed);
  // The event was consumed: nothing more happens.
  EXPECT_EQ(watch.wait(in(50ms), {}), Wake::timedOut);
}

TEST(DirectoryWatch, StopWinsAndLeavesTheWatchUsable) {
  testsupport::TempDir dir("gauge-watch");
  DirectoryWatch watch(dir.path());
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_EQ(watch.wait(in(30s), stopped.get_token()), Wake::stopped);

  // The thread races the wait, so the stop may land before it or during it; both must give
  // stopped.
  std::stop_source later;
  std::jthread stopper([&] { later.request_stop(); });
  EXPECT_EQ(watch.wait(in(30s), later.get_token()), Wake::stopped);
  EXPECT_EQ(watch.wait(in(50ms), {}), Wake::timedOut);
}

TEST(DirectoryWatch, UnwatchableDirectoryStillWakesToLookAgain) {
  testsupport::TempDir dir("gauge-watch");
  DirectoryWatch watch(dir / "not-yet-there");
  EXPECT_EQ(watch.wait(in(30s), {}), Wake::changed);
}

}  // namespace
}  // namespace gauge
