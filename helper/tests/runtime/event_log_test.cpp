/*
 * Pins the exact bytes of an event line, first through eventLine with a fixed time and then
 * through log, which writes to standard error. The test does not choose log's timestamp, so it
 * compares only the length, the first characters and the tail. StderrToFile swaps descriptor 2 for
 * a file within a scope, and the file is read once that scope has ended.
 */
#include "helper/runtime/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "helper/runtime/helper_failure.h"
#include "tests/support/test_support.h"

namespace courier {
namespace {

constexpr std::time_t kMarch1st = 1772352930;  // 2026-03-01T08:15:30Z
constexpr const char* kEventId = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(EventLine, CancelledRefreshIsByteExact) {
  EXPECT_EQ(eventLine(kMarch1st, event::refreshFailed, kEventId, code::cancelled),
            std::string("timestamp=2026-03-01T08:15:30Z event=refresh_failed request_id=") +
                kEventId + " code=cancelled\n");
}

TEST(EventLine, AbsentFieldsAreLeftOutEntirely) {
  EXPECT_EQ(eventLine(kMarch1st, event::helperStarted),
            "timestamp=2026-03-01T08:15:30Z event=helper_started\n");
  // Zero is printed as a real time, not treated as absent; std::nullopt skips the request id so
  // that a code can still follow.
  EXPECT_EQ(eventLine(0, event::helperFailed, std::nullopt, code::runAsUser),
            "timestamp=1970-01-01T00:00:00Z event=helper_failed code=run_as_user\n");
  EXPECT_EQ(eventLine(kMarch1st, event::refreshStarted, kEventId),
            std::string("timestamp=2026-03-01T08:15:30Z event=refresh_started request_id=") +
                kEventId + "\n");
}

// Points standard error at a file for the object's life.
class StderrToFile {
 public:
  // Members initialize in declaration order, so the old descriptor is duplicated before the body
  // replaces it.
  explicit StderrToFile(const std::string& path)
      : saved_(::dup(STDERR_FILENO)),
        file_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    ::dup2(file_.get(), STDERR_FILENO);
  }
  ~StderrToFile() { ::dup2(saved_.get(), STDERR_FILENO); }

 private:
  common::UniqueFd saved_;
  common::UniqueFd file_;
};

TEST(Log, WritesTheLineToStandardError) {
  testsupport::TempDir dir;
  {
    StderrToFile capture(dir / "events.log");
    log(event::requestIgnored, kEventId, code::duplicateRequest);
  }
  auto written = testsupport::readFile(dir / "events.log");
  ASSERT_TRUE(written.has_value());
  std::string tail =
      std::string(" event=request_ignored request_id=") + kEventId + " code=duplicate_request\n";
  // With the length exact, nothing can hide between timestamp and tail.
  ASSERT_EQ(written->size(), std::string("timestamp=2026-03-01T08:15:30Z").size() + tail.size());
  EXPECT_TRUE(written->starts_with("timestamp=20")) << *written;
  EXPECT_TRUE(written->ends_with(tail)) << *written;
}

TEST(Log, ClosedStandardErrorIsHarmless) {
  // Taken before the close, so that later tests get their standard error back.
  common::UniqueFd saved(::dup(STDERR_FILENO));
  ::close(STDERR_FILENO);
  log(event::helperStopped);
  ::dup2(saved.get(), STDERR_FILENO);
  SUCCEED();
}

}  // namespace
}  // namespace courier
