// The system-call primitives, run in-process as the test's own user.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/atomic_replacement.h"
#include "common/private_directory.h"
#include "common/process_group.h"
#include "common/regular_file.h"
#include "common/spawn.h"
#include "common/uuid.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace common {
namespace {

using testsupport::entries;
using testsupport::permissions;
using testsupport::TempDir;

constexpr std::size_t kLimit = 100;

TEST(ReadRegularFile, LimitIsInclusiveAndEmptyIsEmpty) {
  TempDir dir;
  std::string exact(kLimit, 'x');
  testsupport::writeOwnFile(dir / "exact", exact);
  testsupport::writeOwnFile(dir / "over", exact + "x");
  testsupport::writeOwnFile(dir / "empty", "");
  auto read = readRegularFile(dir / "exact", kLimit);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), exact);
  auto over = readRegularFile(dir / "over", kLimit);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), RegularFileReadError::tooLarge);
  auto empty = readRegularFile(dir / "empty", kLimit);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "");
}

// A reused buffer holds the last file read and nothing of the one before, and keeps its memory.
TEST(ReadRegularFile, IntoABufferReplacesItsContentAndReusesItsMemory) {
  TempDir dir;
  testsupport::writeOwnFile(dir / "long", std::string(kLimit, 'x'));
  testsupport::writeOwnFile(dir / "short", "ab");
  std::string buffer;
  ASSERT_TRUE(readRegularFileInto(dir / "long", kLimit, buffer).ok());
  const char* memory = buffer.data();
  ASSERT_TRUE(readRegularFileInto(dir / "short", kLimit, buffer).ok());
  EXPECT_EQ(buffer, "ab");
  EXPECT_EQ(buffer.data(), memory);
}

TEST(ReadRegularFile, AbsentCarriesEnoent) {
  TempDir dir;
  auto read = readRegularFile(dir / "missing", kLimit);
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().absent());
  EXPECT_EQ(read.error().systemError, ENOENT);
}

TEST(ReadRegularFile, RelativeToDirectoryDescriptor) {
  TempDir dir;
  testsupport::writeOwnFile(dir / "file", "content");
  UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  auto read = readRegularFile("file", kLimit, {.directory = directory.get()});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "content");
}

struct ReadCase {
  std::string name;
  std::function<void(const TempDir& dir, const std::string& path)> plant;
  ReadOptions options;
  bool readable;
  bool rootOnly = false;
};

const ReadCase kReadCases[] = {
    {.name = "link_followed_by_default",
     .plant =
         [](const TempDir& dir, const std::string& path) {
           testsupport::writeOwnFile(dir / "target", "{}");
           ASSERT_EQ(::symlink((dir / "target").c_str(), path.c_str()), 0);
         },
     .options = {},
     .readable = true},
    {.name = "link_refused_without_following",
     .plant =
         [](const TempDir& dir, const std::string& path) {
           testsupport::writeOwnFile(dir / "target", "{}");
           ASSERT_EQ(::symlink((dir / "target").c_str(), path.c_str()), 0);
         },
     .options = {.followLinks = false},
     .readable = false},
    {.name = "directory_refused",
     .plant = [](const TempDir&,
                 const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
     .options = {},
     .readable = false},
    {.name = "fifo_refused_without_blocking",
     .plant = [](const TempDir&,
                 const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     .options = {},
     .readable = false},
    {.name = "foreign_owner_read_when_not_required",
     .plant =
         [](const TempDir&, const std::string& path) {
           testsupport::writeOwnFile(path, "{}");
           testsupport::giveAway(path);
         },
     .options = {},
     .readable = true,
     .rootOnly = true},
    {.name = "foreign_owner_refused_when_required",
     .plant =
         [](const TempDir&, const std::string& path) {
           testsupport::writeOwnFile(path, "{}");
           testsupport::giveAway(path);
         },
     .options = {.owner = ::geteuid()},
     .readable = false,
     .rootOnly = true},
    {.name = "writable_by_others_refused_when_asked",
     .plant =
         [](const TempDir&, const std::string& path) {
           testsupport::writeOwnFile(path, "{}");
           ASSERT_EQ(::chmod(path.c_str(), 0620), 0);
         },
     .options = {.refusedModeBits = S_IWGRP | S_IWOTH},
     .readable = false},
    {.name = "readable_by_others_read_when_writing_is_refused",
     .plant =
         [](const TempDir&, const std::string& path) {
           testsupport::writeOwnFile(path, "{}");
           ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
         },
     .options = {.refusedModeBits = S_IWGRP | S_IWOTH},
     .readable = true},
};

class ReadRegularFileCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegularFileCases, ReadOrUnopenable) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  TempDir dir;
  std::string path = dir / "file";
  GetParam().plant(dir, path);
  auto read = readRegularFile(path, kLimit, GetParam().options);
  ASSERT_EQ(read.ok(), GetParam().readable);
  if (!read.ok()) {
    EXPECT_EQ(read.error(), RegularFileReadError::unopenable);
    EXPECT_FALSE(read.error().absent());
  }
}

INSTANTIATE_TEST_SUITE_P(All, ReadRegularFileCases, testing::ValuesIn(kReadCases),
                         testsupport::CaseName());

TEST(ReadBounded, ReadsAPipeToItsEndWithinTheLimit) {
  auto pipe = makePipe();
  ASSERT_TRUE(pipe);
  std::string data(kLimit + 1, 'y');
  ASSERT_EQ(::write(pipe->write.get(), data.data(), data.size()),
            static_cast<ssize_t>(data.size()));
  pipe->write.reset();
  auto over = readBounded(pipe->read.get(), kLimit);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), RegularFileReadError::tooLarge);

  auto again = makePipe();
  ASSERT_TRUE(again);
  ASSERT_EQ(::write(again->write.get(), "ab", 2), 2);
  ASSERT_EQ(::write(again->write.get(), "cd", 2), 2);
  again->write.reset();
  auto read = readBounded(again->read.get(), kLimit);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "abcd");
}

TEST(ReplaceFile, ReplacesWholeFileWithItsModeAndLeavesNoTemporary) {
  TempDir dir;
  std::string destination = dir / "target";
  testsupport::writeOwnFile(destination, "old content that is longer");
  ASSERT_TRUE(replaceFile(destination, "new").ok());
  EXPECT_EQ(testsupport::readFile(destination), "new");
  EXPECT_EQ(permissions(destination), 0600);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
  ASSERT_TRUE(replaceFile(destination, "", {.mode = 0755}).ok());
  EXPECT_EQ(testsupport::readFile(destination), "");
  EXPECT_EQ(permissions(destination), 0755);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(ReplaceFile, RelativeToDirectoryDescriptor) {
  TempDir dir;
  UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  ASSERT_TRUE(replaceFile("target", "bytes", {.directory = directory.get()}).ok());
  EXPECT_EQ(testsupport::readFile(dir / "target"), "bytes");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(ReplaceFile, FailedRenameLeavesNoTemporary) {
  TempDir dir;
  // A non-empty directory cannot be replaced by a file: the temporary is written, then rename
  // fails, which is the path that must clean up.
  std::string destination = dir / "target";
  ASSERT_EQ(::mkdir(destination.c_str(), 0700), 0);
  testsupport::writeOwnFile(destination + "/keep", "");
  auto written = replaceFile(destination, "data");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().number, 0);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(ReplaceFile, MissingDirectoryCarriesEnoent) {
  TempDir dir;
  auto written = replaceFile(dir / "missing/target", "data");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().number, ENOENT);
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(AtomicReplacement, AbandonedReplacementLeavesTargetAndNoTemporary) {
  TempDir dir;
  std::string destination = dir / "target";
  testsupport::writeOwnFile(destination, "old");
  {
    auto replacement = AtomicReplacement::create(destination);
    ASSERT_TRUE(replacement.ok());
    ASSERT_TRUE(replacement->write("half").ok());
    EXPECT_EQ(entries(dir.path()).size(), 2u);
  }
  EXPECT_EQ(testsupport::readFile(destination), "old");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(PrivateDirectory, CreatesParentsAndTightensExisting) {
  TempDir dir;
  std::string nested = dir / "a/b/mailbox";
  auto opened = openPrivateDirectory(nested);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(permissions(dir / "a"), 0700);
  EXPECT_EQ(permissions(nested), 0700);
  ASSERT_EQ(::chmod(nested.c_str(), 0755), 0);
  ASSERT_TRUE(openPrivateDirectory(nested).ok());
  EXPECT_EQ(permissions(nested), 0700);
  // The descriptor names the directory itself.
  testsupport::writeOwnFile(nested + "/file", "x");
  auto read = readRegularFile("file", kLimit, {.directory = opened->get()});
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "x");
}

struct DirectoryCase {
  std::string name;
  void (*plant)(const TempDir& dir, const std::string& path);
  PrivateDirectoryError error;
  bool rootOnly = false;
};

const DirectoryCase kDirectoryRefusals[] = {
    {.name = "link_to_directory",
     .plant =
         [](const TempDir& dir, const std::string& path) {
           ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
           ASSERT_EQ(::symlink((dir / "real").c_str(), path.c_str()), 0);
         },
     .error = PrivateDirectoryError::refused},
    {.name = "regular_file",
     .plant = [](const TempDir&, const std::string& path) { testsupport::writeOwnFile(path, ""); },
     .error = PrivateDirectoryError::refused},
    {.name = "foreign_directory",
     .plant =
         [](const TempDir&, const std::string& path) {
           ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
           testsupport::giveAway(path);
         },
     .error = PrivateDirectoryError::refused,
     .rootOnly = true},
    {.name = "parent_is_a_file",
     .plant = [](const TempDir& dir,
                 const std::string&) { testsupport::writeOwnFile(dir / "parent", ""); },
     .error = PrivateDirectoryError::cannotCreate},
};

class PrivateDirectoryRefuses : public testing::TestWithParam<DirectoryCase> {};

TEST_P(PrivateDirectoryRefuses, WithItsKind) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  TempDir dir;
  std::string path = GetParam().error == PrivateDirectoryError::cannotCreate
                         ? dir / "parent/mailbox"
                         : dir / "mailbox";
  GetParam().plant(dir, path);
  auto opened = openPrivateDirectory(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().kind, GetParam().error);
  // Nothing was changed through a link.
  if (testsupport::exists(dir / "real")) {
    EXPECT_EQ(permissions(dir / "real"), 0755);
  }
}

INSTANTIATE_TEST_SUITE_P(All, PrivateDirectoryRefuses, testing::ValuesIn(kDirectoryRefusals),
                         testsupport::CaseName());

struct PrivateCheckCase {
  std::string name;
  void (*plant)(const TempDir& dir, const std::string& path);
  bool accepted;
  bool rootOnly = false;
};

void makeDirectoryWithMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

const PrivateCheckCase kPrivateChecks[] = {
    {.name = "own_0700",
     .plant = [](const TempDir&, const std::string& path) { makeDirectoryWithMode(path, 0700); },
     .accepted = true},
    {.name = "own_0755_readable_by_others",
     .plant = [](const TempDir&, const std::string& path) { makeDirectoryWithMode(path, 0755); },
     .accepted = true},
    {.name = "group_writable",
     .plant = [](const TempDir&, const std::string& path) { makeDirectoryWithMode(path, 0770); },
     .accepted = false},
    {.name = "world_writable",
     .plant = [](const TempDir&, const std::string& path) { makeDirectoryWithMode(path, 0777); },
     .accepted = false},
    {.name = "missing", .plant = [](const TempDir&, const std::string&) {}, .accepted = false},
    {.name = "regular_file",
     .plant = [](const TempDir&, const std::string& path) { testsupport::writeOwnFile(path, ""); },
     .accepted = false},
    {.name = "link_to_own_directory",
     .plant =
         [](const TempDir& dir, const std::string& path) {
           makeDirectoryWithMode(dir / "real", 0700);
           ASSERT_EQ(::symlink((dir / "real").c_str(), path.c_str()), 0);
         },
     .accepted = false},
    {.name = "foreign_directory",
     .plant =
         [](const TempDir&, const std::string& path) {
           makeDirectoryWithMode(path, 0700);
           testsupport::giveAway(path);
         },
     .accepted = false,
     .rootOnly = true},
};

class PrivateDirectoryCheck : public testing::TestWithParam<PrivateCheckCase> {};

TEST_P(PrivateDirectoryCheck, AcceptsOnlyAnOwnDirectoryNoOneElseWrites) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  TempDir dir;
  const std::string path = dir / "mailbox";
  GetParam().plant(dir, path);
  EXPECT_EQ(isPrivateDirectory(path), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(All, PrivateDirectoryCheck, testing::ValuesIn(kPrivateChecks),
                         testsupport::CaseName());

struct ExistingDirectoryCase {
  std::string name;
  void (*plant)(const TempDir& dir, const std::string& path);
  std::optional<PrivateDirectoryError> error;  // absent: opened
  bool rootOnly = false;
};

const ExistingDirectoryCase kExistingDirectoryCases[] = {
    {.name = "private_directory_opened",
     .plant = [](const TempDir&,
                 const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    {.name = "readable_by_others_opened",
     .plant =
         [](const TempDir&, const std::string& path) {
           ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
           ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
         }},
    {.name = "nothing_there_absent",
     .plant = [](const TempDir&, const std::string&) {},
     .error = PrivateDirectoryError::absent},
    {.name = "world_writable_refused",
     .plant =
         [](const TempDir&, const std::string& path) {
           ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
           ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
         },
     .error = PrivateDirectoryError::refused},
    {.name = "group_writable_refused",
     .plant =
         [](const TempDir&, const std::string& path) {
           ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
           ASSERT_EQ(::chmod(path.c_str(), 0730), 0);
         },
     .error = PrivateDirectoryError::refused},
    {.name = "link_to_private_directory_refused",
     .plant =
         [](const TempDir& dir, const std::string& path) {
           ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
           ASSERT_EQ(::symlink((dir / "real").c_str(), path.c_str()), 0);
         },
     .error = PrivateDirectoryError::refused},
    {.name = "regular_file_refused",
     .plant = [](const TempDir&, const std::string& path) { testsupport::writeOwnFile(path, ""); },
     .error = PrivateDirectoryError::refused},
    {.name = "foreign_directory_refused",
     .plant =
         [](const TempDir&, const std::string& path) {
           ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
           testsupport::giveAway(path);
         },
     .error = PrivateDirectoryError::refused,
     .rootOnly = true},
};

class ExistingPrivateDirectory : public testing::TestWithParam<ExistingDirectoryCase> {};

TEST_P(ExistingPrivateDirectory, OpenedOnlyWhenPrivateAndNeverChanged) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  TempDir dir;
  const std::string path = dir / "mailbox";
  GetParam().plant(dir, path);
  const mode_t before = testsupport::exists(path) ? permissions(path) : 0;
  auto opened = openExistingPrivateDirectory(path, ::geteuid());
  ASSERT_EQ(opened.ok(), !GetParam().error);
  if (GetParam().error) {
    EXPECT_EQ(opened.error().kind, *GetParam().error);
  }
  // Nothing created, and no mode changed, through a link or otherwise.
  EXPECT_EQ(testsupport::exists(path) ? permissions(path) : 0, before);
  if (testsupport::exists(dir / "real")) {
    EXPECT_EQ(permissions(dir / "real"), 0700);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ExistingPrivateDirectory, testing::ValuesIn(kExistingDirectoryCases),
                         testsupport::CaseName());

// A child in its own process group running `script` under /bin/sh.
pid_t startGroup(const std::string& script) {
  SpawnPlan plan;
  plan.newProcessGroup();
  plan.defaultSignals();
  auto pid = plan.spawn("/bin/sh", {"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"});
  EXPECT_TRUE(pid.ok());
  return pid.ok() ? *pid : -1;
}

// The pid a script wrote to `path` once it was ready (its trap set), or -1.
pid_t readyPid(const std::string& path) {
  std::optional<std::string> text;
  bool ready = testsupport::eventually(
      [&] {
        text = testsupport::readFile(path);
        return text && text->ends_with("\n");
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(ready) << path;
  return ready ? std::stoi(*text) : -1;
}

bool reaped(pid_t pid) {
  errno = 0;
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// Each script writes its pid to $1 once it is ready for the signal.
struct GroupCase {
  std::string name;
  std::string script;
};

const GroupCase kGroupCases[] = {
    {.name = "obeys_term", .script = "echo $$ > \"$READY\"; exec sleep 100"},
    {.name = "ignores_term",
     .script = "trap '' TERM; echo $$ > \"$READY\"; while :; do sleep 1; done"},
};

class StopProcessGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(StopProcessGroup, LeaderIsStoppedAndReaped) {
  TempDir dir;
  pid_t pid = startGroup("READY=" + dir / "ready" + "; " + GetParam().script);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(readyPid(dir / "ready"), pid);
  stopProcessGroup(pid, std::chrono::milliseconds(100));
  EXPECT_TRUE(reaped(pid));
}

INSTANTIATE_TEST_SUITE_P(All, StopProcessGroup, testing::ValuesIn(kGroupCases),
                         testsupport::CaseName());

// What the leader started goes too, also when the leader has been reaped already. The test
// adopts orphans so that it can reap the left-behind member and see how it ended.
TEST(StopProcessGroupRest, MemberThatIgnoresTermIsKilledAfterLeaderWasReaped) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir dir;
  pid_t pid = startGroup("/bin/sh -c 'trap \"\" TERM; echo $$ > " + dir / "ready" +
                         "; while :; do sleep 1; done' &");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  pid_t member = readyPid(dir / "ready");
  ASSERT_GT(member, 0);
  stopProcessGroup(pid, std::chrono::milliseconds(50), true);
  bool ended = testsupport::eventually(
      [&] { return ::waitpid(member, &status, WNOHANG) == member; }, std::chrono::seconds(30));
  if (!ended) ::kill(member, SIGKILL);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(Uuid, NewIsCanonicalUpperCaseAndFresh) {
  std::string first = newUuid();
  EXPECT_TRUE(isUuid(first)) << first;
  EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos) << first;
  EXPECT_EQ(first[14], '4') << first;
  EXPECT_NE(first, newUuid());
  EXPECT_EQ(lowercased("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
            "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
}

TEST(EnvironmentStrings, NameEqualsValueInNameOrder) {
  EXPECT_EQ(environmentStrings({{"B", "2"}, {"A", "x=y"}, {"EMPTY", ""}}),
            (std::vector<std::string>{"A=x=y", "B=2", "EMPTY="}));
}

}  // namespace
}  // namespace common
