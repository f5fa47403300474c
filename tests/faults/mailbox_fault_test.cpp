// quota-courier as the user runs it, when things go wrong around it: killed in the middle of a
// probe and started again on the same request, and a disk that fails a write, fsync or rename.

#include <signal.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/uuid.h"
#include "common/wall_clock.h"
#include "helper/runtime/mailbox_formats.h"
#include "tests/faults/fault_fixtures.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using common::Json;
using testsupport::Process;

const std::string kId = "3C2B1A09-8F7E-4D6C-9B5A-493827161504";

class MailboxFault : public testing::Test {
 protected:
  MailboxFault() {
    testsupport::makeDirectories(dir_.home());
    testsupport::makeDirectories(dir_.mailbox());
    testsupport::writeFile(dir_.config(), std::string(fakeclaude::kSampleConfig));
  }

  ~MailboxFault() override {
    for (pid_t pid : faults::pidsIn(pidFile())) {
      EXPECT_TRUE(testsupport::eventually([&] { return !testsupport::processAlive(pid); }, 10s))
          << "the official program (pid " << pid << ") was left running";
    }
  }

  std::string pidFile() const { return dir_ / "pids"; }

  std::vector<std::string> arguments(bool once) const {
    std::vector<std::string> argv = {QUOTA_COURIER, "--mailbox",     dir_.mailbox(), "--claude-bin",
                                     FAKE_CLAUDE,   "--config-file", dir_.config()};
    if (once) argv.push_back("--once");
    return argv;
  }

  std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
    std::vector<std::string> env = {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin",
                                    "FAKE_CLAUDE_PIDFILE=" + pidFile()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  Process::Streams streams(const std::string& log) const {
    Process::Streams s;
    s.stderrPath = log;
    s.workingDirectory = dir_.path();
    return s;
  }

  // Replaced in one step, as the main application must.
  void writeRequest() {
    const std::string staging = dir_ / "request.staging";
    testsupport::writeFile(
        staging,
        Json{{"schemaVersion", 1}, {"requestId", kId}, {"requestedAtMs", common::wallClockMs()}}
            .dump());
    std::filesystem::rename(staging, dir_.mailbox() + "/request.json");
  }

  // The exit code of one --once pass.
  int runOnce(const std::string& log, std::vector<std::string> extraEnvironment = {}) {
    return testsupport::runToCompletion(arguments(true), environment(std::move(extraEnvironment)),
                                        streams(log));
  }

  bool logged(const std::string& log, const std::string& text) const {
    return testsupport::readFile(log).value_or("").find(text) != std::string::npos;
  }

  std::optional<Json> mailboxJson(const std::string& name) const {
    auto text = testsupport::readFile(dir_.mailbox() + "/" + name);
    return text ? common::parseJsonObject(*text) : std::nullopt;
  }

  // Whatever failed, nothing half-written is left: only whole files under their own names.
  void expectNoTemporaryFile() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.mailbox())) {
      std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".")) << "left behind: " << name;
    }
  }

  testsupport::TestHome dir_{"mailbox-fault"};
};

// The request is recorded as taken before the probe starts, so a daemon killed mid-probe and
// started again never probes it a second time, and the orphaned program does not linger.
TEST_F(MailboxFault, KilledDuringAProbeThenRestartedNeverProbesTwice) {
  const std::string firstLog = dir_ / "first.log";
  writeRequest();
  auto daemon = Process::startAsRunUser(
      arguments(false), environment({"FAKE_CLAUDE_DELAY_MS=1500"}), streams(firstLog));
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        return logged(firstLog, "event=refresh_started") && !faults::pidsIn(pidFile()).empty();
      },
      20s));
  daemon.signal(SIGKILL);
  ASSERT_TRUE(daemon.wait(10s));

  auto state = mailboxJson("state.json");
  ASSERT_TRUE(state) << "the request was not recorded before the probe";
  EXPECT_TRUE(state->at("consumed").contains(common::lowercased(kId)));
  EXPECT_FALSE(mailboxJson("response.json"));

  const std::string secondLog = dir_ / "second.log";
  EXPECT_EQ(runOnce(secondLog), 0);
  EXPECT_TRUE(
      logged(secondLog, "event=request_ignored request_id=" + kId + " code=duplicate_request"))
      << testsupport::readFile(secondLog).value_or("");
  EXPECT_FALSE(logged(secondLog, "event=refresh_started"));
  EXPECT_EQ(faults::pidsIn(pidFile()).size(), 1u) << "the request was probed twice";
  EXPECT_FALSE(mailboxJson("response.json"));
  expectNoTemporaryFile();
}

struct DiskCase {
  const char* name;
  const char* failCall;  // LUMO_FAIL_CALL for the preload shim
  int exitCode;          // of the --once pass
  bool stateWritten;
  const char* logged;        // an event line's tail the pass must write
  const char* responseCode;  // the response's errorCode, "" for a success, null for none
};

// The pass writes state.json first (call 1), then response.json (call 2, and call 3 for the
// failed response that replaces a success it could not write).
// "n+" fails the n-th call and every later one.
constexpr DiskCase kDiskCases[] = {
    {"state_write_fails", "write:1", 1, false, "event=helper_failed code=mailbox_unavailable",
     nullptr},
    {"state_fsync_fails", "fsync:1", 1, false, "event=helper_failed code=mailbox_unavailable",
     nullptr},
    {"state_rename_fails", "rename:1", 1, false, "event=helper_failed code=mailbox_unavailable",
     nullptr},
    {"response_write_fails", "write:2", 0, true, "code=mailbox_unavailable", "mailbox_unavailable"},
    {"response_fsync_fails", "fsync:2", 0, true, "code=mailbox_unavailable", "mailbox_unavailable"},
    {"response_rename_fails", "rename:2", 0, true, "code=mailbox_unavailable",
     "mailbox_unavailable"},
    {"both_responses_fail", "rename:2+", 1, true, "event=helper_failed code=mailbox_unavailable",
     nullptr},
    {"partial_writes_are_completed", "short:1+", 0, true, "event=refresh_finished", ""},
};

class DiskFault : public MailboxFault, public testing::WithParamInterface<DiskCase> {};

TEST_P(DiskFault, LeavesNoPartialFileAndExitsAsDocumented) {
  const DiskCase& c = GetParam();
  const std::string log = dir_ / "events.log";
  writeRequest();
  std::vector<std::string> shim = {"LD_PRELOAD=" FAIL_CALL_SHIM,
                                   std::string("LUMO_FAIL_CALL=") + c.failCall};
#if LUMO_SANITIZE
  // The sanitizer runtime wants to come first; the shim only forwards to whatever is next.
  shim.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
  EXPECT_EQ(runOnce(log, shim), c.exitCode) << testsupport::readFile(log).value_or("");
  EXPECT_TRUE(logged(log, c.logged)) << testsupport::readFile(log).value_or("");
  expectNoTemporaryFile();

  EXPECT_EQ(mailboxJson("state.json").has_value(), c.stateWritten);
  auto response = mailboxJson("response.json");
  if (c.responseCode == nullptr) {
    EXPECT_FALSE(response);
    return;
  }
  ASSERT_TRUE(response);
  if (*c.responseCode == '\0') {
    EXPECT_TRUE(response->value("succeeded", false));
    EXPECT_TRUE(response->contains("result"));
  } else {
    EXPECT_EQ(response->value("errorCode", ""), c.responseCode);
    EXPECT_FALSE(response->contains("result"));
  }
}

INSTANTIATE_TEST_SUITE_P(Shim, DiskFault, testing::ValuesIn(kDiskCases), testsupport::CaseName());

}  // namespace
