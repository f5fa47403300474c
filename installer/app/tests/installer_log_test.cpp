// The log lines as they leave the process when no journal is reachable.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "installer/app/installer_log.h"
#include "tests/support/test_support.h"

namespace {

// Standard error sent to a file for the life of the object.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::string& path) : path_(path) {
    // Text buffered earlier is flushed to the old target first, so it cannot end up in the file.
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Descriptor 2 now refers to the file by itself, so fd can be closed.
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStderr() { restore(); }
  // Ends the capture before reading; anything written to standard error afterwards goes to the
  // original target.
  std::string text() {
    restore();
    return testsupport::readFile(path_).value_or("");
  }

 private:
  void restore() {
    // Both text and the destructor call this; saved_ is -1 after the first call, which turns the
    // second into a no-op.
    if (saved_ < 0) return;
    // Has to come before dup2, while descriptor 2 still points at the file.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

TEST(InstallerLog, StderrLinesCarrySubsystemCategoryAndLevel) {
  testsupport::TempDir dir;
  CapturedStderr captured(dir / "stderr");
  installer::StderrLog log;
  log.info("event=helper_launch installed=true");
  log.error("event=helper_install state=failed reason=appMissing");
  EXPECT_EQ(captured.text(),
            "com.brenlo.lumoGauge.helper installer info: event=helper_launch installed=true\n"
            "com.brenlo.lumoGauge.helper installer error: event=helper_install state=failed "
            "reason=appMissing\n");
}

TEST(InstallerLog, ChoosesTheJournalOnlyWhenItsSocketIsWritable) {
  // The expectation is taken from the machine, so the test holds with or without a journal, and
  // exactly one of the two casts must succeed.
  const bool journal = access("/run/systemd/journal/socket", W_OK) == 0;
  auto log = installer::makeInstallerLog();
  EXPECT_EQ(dynamic_cast<installer::JournaldLog*>(log.get()) != nullptr, journal);
  EXPECT_EQ(dynamic_cast<installer::StderrLog*>(log.get()) != nullptr, !journal);
}

}  // namespace
