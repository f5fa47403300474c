/*
 * Gives each probe test a temporary home, a work directory and a controlled set of environment
 * variables, and checks or ends the processes the fake program started. SetUp must run before a
 * probe, because it names the pid file that startedPids reads later. Both expectNothingLeft and
 * TearDown rely on that file. Variables changed through ScopedEnvironment get their old values
 * back when the fixture object is destroyed, which is after TearDown.
 */
#include "helper/tests/probe/probe_fixture.h"

#include <signal.h>

#include <chrono>
#include <sstream>

#include "tests/fixtures/fake_claude/fake_claude_data.h"

namespace courier::testing {

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) {
    // An empty optional means the variable did not exist before, which differs from existing with
    // an empty value.
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnvironment::remember(const std::string& name) {
  // Only the first change saves a value. SetUp unsets FAKE_CLAUDE_SCENARIO and scenario() sets it
  // later; saving again then would lose the original.
  if (saved_.count(name)) return;
  const char* value = std::getenv(name.c_str());
  // Copied into a string because the pointer from getenv may not survive the setenv or unsetenv
  // that follows.
  saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

void ProbeFixture::SetUp() {
  environment_.set("HOME", home_.path());
  // Values left in the shell that runs the tests would otherwise steer the fake.
  for (const char* name : {"FAKE_CLAUDE_SCENARIO", "FAKE_CLAUDE_DELAY_MS", "FAKE_CLAUDE_BYTES",
                           "FAKE_CLAUDE_REPORT", "FAKE_CLAUDE_RECORD", "CLAUDE_CONFIG_DIR"}) {
    environment_.unset(name);
  }
  environment_.set("FAKE_CLAUDE_PIDFILE", work_ / "pids");
  testsupport::writeFile(configPath(), std::string(fakeclaude::kSampleConfig));
}

void ProbeFixture::TearDown() {
  // Whatever failed, leave no process behind for the next test.
  for (pid_t pid : startedPids()) {
    // A pid may have been reused by now, so the entry with this test's own work path goes along to
    // identify the process.
    testsupport::killIfStillOurs(pid, "FAKE_CLAUDE_PIDFILE=" + (work_ / "pids"));
  }
}

ClaudeProbe::Arguments ProbeFixture::arguments() const {
  ClaudeProbe::Arguments args;
  args.binary = FAKE_CLAUDE;
  args.config = configPath();
  args.timeout = 10;
  return args;
}

ProbeResult<common::Json> ProbeFixture::probe(const ClaudeProbe::Arguments& args) {
  // The shared cancellation_ lets a test cancel before it calls probe.
  return ClaudeProbe::probe(args, cancellation_);
}

std::string ProbeFixture::probeCode(const ClaudeProbe::Arguments& args) {
  auto result = probe(args);
  return result ? "" : result.error().reasonCode;
}

std::vector<pid_t> ProbeFixture::startedPids() const {
  std::vector<pid_t> pids;
  std::istringstream lines(testsupport::readFile(work_ / "pids").value_or(""));
  // A missing file reads as empty text and gives no pids; reading stops at the first thing that is
  // not a number.
  for (pid_t pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

void ProbeFixture::expectNothingLeft() const {
  for (pid_t pid : startedPids()) {
    // SIGKILL has been sent when the probe returns; its delivery may take a moment.
    EXPECT_TRUE(testsupport::eventually([pid] { return !testsupport::processAlive(pid); },
                                        std::chrono::seconds(2)))
        << "process " << pid << " outlived the probe";
  }
}

common::Json ProbeFixture::record() const {
  auto text = testsupport::readFile(work_ / "record");
  // EXPECT is used since ASSERT cannot return from a function with a result. Missing or unparsable
  // text yields a null value.
  EXPECT_TRUE(text.has_value()) << "the fake wrote no record";
  return common::parseJson(text.value_or("")).value_or(common::Json());
}

}  // namespace courier::testing
