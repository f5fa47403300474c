#pragma once
// A temporary home holding the sample configuration, the fake official program's controls in
// the environment, and the check that nothing the fake started outlives a test.

#include <sys/types.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "helper/probe/claude_probe.h"
#include "helper/probe/run_cancellation.h"
#include "tests/support/test_support.h"

namespace courier::testing {

/// Sets or removes environment variables for one test and puts the old values back after it.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment();
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

class ProbeFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// The fake program with the sample configuration in the temporary home; 10 s timeout.
  ClaudeProbe::Arguments arguments() const;
  ProbeResult<common::Json> probe(const ClaudeProbe::Arguments& args);
  /// The probe's reason code, or "" for a document.
  std::string probeCode(const ClaudeProbe::Arguments& args);

  void scenario(const std::string& name) { environment_.set("FAKE_CLAUDE_SCENARIO", name); }
  /// Pids the fake (and its grandchild) appended to the pid file.
  std::vector<pid_t> startedPids() const;
  /// Fails the test unless every recorded process has ended.
  void expectNothingLeft() const;
  /// The fake's record of its argv, environment, cwd and descriptors.
  common::Json record() const;

  std::string configPath() const { return home_ / ".claude.json"; }

  testsupport::TempDir home_{"probe-home"};
  testsupport::TempDir work_{"probe-work"};
  ScopedEnvironment environment_;
  RunCancellation cancellation_;
};

}  // namespace courier::testing
