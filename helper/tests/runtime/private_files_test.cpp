/*
 * Checks boundedRead, atomicWrite and createPrivateDirectory against the real file system, each
 * test working in its own TempDir so that nothing carries over. Successful calls are judged by
 * what is on disk afterwards: content, mode bits and the directory listing. Failed calls are
 * judged by the error code they return. The refusal tests are driven by tables: each row plants
 * one obstacle, then the call must fail with the expected code. Rows that need a foreign owner are
 * skipped unless the tests run as root.
 */
#include "helper/runtime/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "helper/tests/runtime/runtime_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace courier {
namespace {

using testing_support::entries;
using testing_support::permissions;
using testsupport::TempDir;

// The limit counts as allowed: kBoundedReadMaximum bytes come back whole, and one byte more is an
// error, not a shortened result.
TEST(BoundedRead, LimitIsInclusive) {
  TempDir dir;
  std::string exact(kBoundedReadMaximum, 'x');
  testsupport::writeOwnFile(dir / "exact", exact);
  testsupport::writeOwnFile(dir / "over", exact + "x");
  auto read = boundedRead(dir / "exact");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), exact);
  auto over = boundedRead(dir / "over");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, code::invalidRequest);
}

// The result has two layers: whether the read worked, and whether there was a file. A missing file
// is a success without a value, while an empty file is a success holding "". Hence the double
// dereference at the end, first of the result, then of the optional.
TEST(BoundedRead, AbsentIsNoDataAndEmptyIsEmptyData) {
  TempDir dir;
  auto absent = boundedRead(dir / "request.json");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  testsupport::writeOwnFile(dir / "empty", "");
  auto empty = boundedRead(dir / "empty");
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(**empty, "");
}

struct UnreadableCase {
  std::string name;
  void (*plant)(const TempDir& dir, const std::string& path);
  bool rootOnly = false;
};

// Each row leaves something at the path that must be refused without being read. The fifo has no
// writer, so a plain blocking open would hang the test here instead of failing it.
const UnreadableCase kUnreadable[] = {
    {"link_to_own_valid_file",
     [](const TempDir& dir, const std::string& path) {
       // The target would be readable by itself, so the refusal can only come from the link.
       testsupport::writeOwnFile(dir / "target", "{}");
       ASSERT_EQ(::symlink((dir / "target").c_str(), path.c_str()), 0);
     }},
    {"directory",
     [](const TempDir&, const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    {"fifo_does_not_block",
     [](const TempDir&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"foreign_owner",
     [](const TempDir&, const std::string& path) {
       // The content is written before ownership changes, which leaves the owner as the only
       // difference from a readable file.
       testsupport::writeOwnFile(path, "{}");
       testsupport::giveAway(path);
     },
     true},
};

class BoundedReadRefuses : public testing::TestWithParam<UnreadableCase> {};

TEST_P(BoundedReadRefuses, WithInvalidRequest) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  TempDir dir;
  std::string path = dir / "request.json";
  GetParam().plant(dir, path);
  auto read = boundedRead(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, code::invalidRequest);
}

INSTANTIATE_TEST_SUITE_P(All, BoundedReadRefuses, testing::ValuesIn(kUnreadable),
                         testsupport::CaseName());

// The old content is longer on purpose: writing over it in place without truncating would leave
// "new content that is longer".
TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  std::string destination = dir / "response.json";
  testsupport::writeOwnFile(destination, "old content that is longer");
  ASSERT_TRUE(atomicWrite("new", destination).ok());
  EXPECT_EQ(testsupport::readFile(destination), "new");
  EXPECT_EQ(permissions(destination), 0600);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"response.json"});
  // Empty data is valid content and must still replace the file, not be taken as nothing to write.
  ASSERT_TRUE(atomicWrite("", destination).ok());
  EXPECT_EQ(testsupport::readFile(destination), "");
}

TEST(AtomicWrite, FailedRenameLeavesNoTemporary) {
  TempDir dir;
  // A non-empty directory cannot be replaced by a file: the temporary is written, then rename
  // fails, which is the path that must clean up.
  std::string destination = dir / "response.json";
  ASSERT_EQ(::mkdir(destination.c_str(), 0700), 0);
  testsupport::writeOwnFile(destination + "/keep", "");
  auto written = atomicWrite("data", destination);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, code::mailboxUnavailable);
  // The listing must show just the directory that blocked the rename; a forgotten temporary beside
  // it would be a second entry.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"response.json"});
}

TEST(AtomicWrite, MissingDirectoryIsMailboxUnavailable) {
  TempDir dir;
  auto written = atomicWrite("data", dir / "missing/agent.plist");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().code, code::mailboxUnavailable);
  // An empty listing proves that atomicWrite did not create the parent directory, unlike
  // createPrivateDirectory, which does.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(CreatePrivateDirectory, CreatesParentsAndTightensExisting) {
  TempDir dir;
  std::string nested = dir / "a/b/mailbox";
  ASSERT_TRUE(createPrivateDirectory(nested).ok());
  EXPECT_EQ(permissions(nested), 0700);
  // Loosening the mode to 0755 makes the second call meet an existing directory that is too open;
  // it must succeed and bring it back to 0700.
  ASSERT_EQ(::chmod(nested.c_str(), 0755), 0);
  ASSERT_TRUE(createPrivateDirectory(nested).ok());
  EXPECT_EQ(permissions(nested), 0700);
}

struct DirectoryCase {
  std::string name;
  void (*plant)(const TempDir& dir, const std::string& path);
  std::string_view code;
  bool rootOnly = false;
};

const DirectoryCase kDirectoryRefusals[] = {
    {"link_to_directory",
     [](const TempDir& dir, const std::string& path) {
       // The real directory already has mode 0700, so the link is the only reason left to refuse.
       ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
       ASSERT_EQ(::symlink((dir / "real").c_str(), path.c_str()), 0);
     },
     code::mailboxUnavailable},
    {"regular_file",
     [](const TempDir&, const std::string& path) { testsupport::writeOwnFile(path, ""); },
     code::mailboxUnavailable},
    {"foreign_directory",
     [](const TempDir&, const std::string& path) {
       ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
       testsupport::giveAway(path);
     },
     code::mailboxUnavailable, true},
    // The platform's own creation error, which the entry logs as helper_failed.
    {"parent_is_a_file",
     [](const TempDir& dir, const std::string&) { testsupport::writeOwnFile(dir / "parent", ""); },
     code::helperFailed},
};

class CreatePrivateDirectoryRefuses : public testing::TestWithParam<DirectoryCase> {};

TEST_P(CreatePrivateDirectoryRefuses, WithItsCode) {
  if (GetParam().rootOnly && !testsupport::testIsRoot()) GTEST_SKIP() << "needs root to chown";
  TempDir dir;
  // The expected code also selects the path: a helperFailed row asks for "parent/mailbox", below
  // the file it plants at "parent", and the others ask for "mailbox" directly. A new row with
  // helperFailed gets the nested path too.
  std::string path =
      GetParam().code == code::helperFailed ? dir / "parent/mailbox" : dir / "mailbox";
  GetParam().plant(dir, path);
  auto created = createPrivateDirectory(path);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(All, CreatePrivateDirectoryRefuses, testing::ValuesIn(kDirectoryRefusals),
                         testsupport::CaseName());

// chmod follows links, so tightening the mode before detecting the link would turn the target's
// 0755 into 0700. The refusal must leave the target untouched.
TEST(CreatePrivateDirectory, LinkTargetKeepsItsMode) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "mailbox").c_str()), 0);
  ASSERT_FALSE(createPrivateDirectory(dir / "mailbox").ok());
  EXPECT_EQ(permissions(dir / "real"), 0755);
}

}  // namespace
}  // namespace courier
