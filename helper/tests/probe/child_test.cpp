// The child process: what it inherits, where it runs, and that a stop ends its whole group.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "common/spawn.h"
#include "common/unique_fd.h"
#include "helper/probe/child.h"
#include "helper/probe/claude_command.h"
#include "helper/probe/control_protocol.h"
#include "helper/probe/probe_failure.h"
#include "helper/tests/probe/probe_fixture.h"
#include "tests/support/case_name.h"

namespace courier::testing {
namespace {

using common::Json;
using Clock = std::chrono::steady_clock;

// Names the descriptors this process holds by listing /proc/self/fd. The listing opens a
// descriptor of its own, which is left out because it is closed again before the caller sees the
// result.
std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    // The entries "." and ".." are not numbers, and atoi would turn them into descriptor 0.
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
      fds.insert(std::atoi(entry->d_name));
    }
  }
  ::closedir(dir);
  return fds;
}

class ChildTest : public ProbeFixture {
 protected:
  // The environment is turned into strings during this call, so a test that wants the program to
  // see a variable sets it first. A failed spawn is reported here and comes back as null, because
  // ASSERT macros cannot be used in a function that returns a value; callers check the pointer.
  std::unique_ptr<Child> spawnFake(const std::string& scenarioName) {
    scenario(scenarioName);
    auto child = Child::spawn(FAKE_CLAUDE, commandLine(FAKE_CLAUDE),
                              common::environmentStrings(currentEnvironment()));
    EXPECT_TRUE(child) << child.error().reasonCode;
    return child ? std::move(*child) : nullptr;
  }
};

TEST_F(ChildTest, SpawnFailureLeavesNoDescriptorOpen) {
  std::string plain = work_ / "plain";
  testsupport::writeFile(plain, "not a program", 0644);
  auto before = openDescriptors();
  // One file exists without execute permission and the other path does not exist. Both attempts
  // run before the one comparison, so a descriptor left by either shows.
  for (const std::string& binary : {plain, work_ / "missing"}) {
    auto child =
        Child::spawn(binary, commandLine(binary), common::environmentStrings(currentEnvironment()));
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().reasonCode, reason::launchFailed);
  }
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ChildTest, InheritsOnlyItsPipesAndRunsInHome) {
  // A descriptor the helper holds without close-on-exec, as a lock file might be.
  common::UniqueFd lock(::open((work_ / "daemon.lock").c_str(), O_CREAT | O_RDWR, 0600));
  ASSERT_TRUE(lock);
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // The helper moves away from its own directory first, so the child cannot be in home merely by
  // inheriting the place the test started in.
  ASSERT_EQ(::chdir(work_.path().c_str()), 0);
  environment_.set("FAKE_CLAUDE_RECORD", work_ / "record");
  auto child = spawnFake("silent");
  // Restored before the child is checked, since a failing ASSERT returns at once and would leave
  // later tests in the wrong directory.
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(child);
  ASSERT_TRUE(
      testsupport::eventually([&] { return testsupport::readFile(work_ / "pids").has_value(); }));
  child->stop();
  Json record = this->record();
  EXPECT_EQ(record["fds"], Json::array({0, 1, 2}));
  EXPECT_EQ(record["cwd"], home_.path());
}

TEST_F(ChildTest, SendAfterExitFailsWithoutKillingUs) {
  auto child = spawnFake("exit_at_once");
  ASSERT_TRUE(child);
  // Once the program is gone its input pipe has no reader. Writing to such a pipe raises SIGPIPE,
  // which by default would end the test binary itself.
  ASSERT_TRUE(testsupport::eventually([&] { return !testsupport::processAlive(child->pid()); }));
  auto sent = child->writeLine(kInitializeRequestLine);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().reasonCode, reason::noResponse);
  child->stop();
}

struct StopCase {
  const char* name;
  const char* scenario;
  std::size_t processes;  // the program, and its grandchild when it starts one
};

const StopCase kStopCases[] = {
    {"exits_at_end_of_input", "silent", 1},
    {"traps_term", "trap_term", 1},
    {"grandchild_traps_term", "grandchild", 2},
};

class ChildStop : public ChildTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ChildStop, EndsTheWholeGroupPromptly) {
  auto child = spawnFake(GetParam().scenario);
  ASSERT_TRUE(child);
  // Stopping before the grandchild has started would let the case pass without testing the group,
  // so the count must reach 2 in that row.
  ASSERT_TRUE(
      testsupport::eventually([&] { return startedPids().size() == GetParam().processes; }));
  auto began = Clock::now();
  child->stop();
  // About 0.25 s by design; the loose bound only catches a stop that waits on the program.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  expectNothingLeft();
  child->stop();  // a second stop does nothing
}

INSTANTIATE_TEST_SUITE_P(All, ChildStop, ::testing::ValuesIn(kStopCases), testsupport::CaseName());

}  // namespace
}  // namespace courier::testing
