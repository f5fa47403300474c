#include "installer/engine/installer_configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "installer/engine/tests/scoped_environment.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;

// 16,777,216 bytes, the largest login file accepted; rows below test this size and one byte more.
constexpr std::size_t kSixteenMiB = 16 * 1024 * 1024;

// The argument is raw JSON, not plain text, so a caller supplies its own quotes. That lets a row
// pass 42 to get a number where a string is expected.
std::string signedIn(const std::string& accountUuidJson) {
  return R"({"oauthAccount":{"accountUuid":)" + accountUuidJson + "}}";
}

// A JSON object padded with trailing blanks to exactly `size` bytes.
std::string paddedSignedIn(std::size_t size) {
  // Blanks after the closing brace are valid JSON, so size is the only thing that differs between
  // the accepted and the refused row.
  std::string text = signedIn(R"("a1")");
  text.resize(size, ' ');
  return text;
}

// A home (also $HOME), a separate login directory and an executable program.
struct Layout {
  std::string home;
  std::string profile;
  std::string binary;
  std::string homeConfig() const { return home + "/.claude.json"; }
  std::string profileConfig() const { return profile + "/.claude.json"; }
};

// A row is one arrangement of files and the outcome validate() must give. The arranging function
// is a plain pointer, so its lambda can't capture and gets all paths through Layout.
struct ValidateCase {
  std::string name;
  InstallerConfiguration (*arrange)(const Layout&);
  std::optional<InstallerFailure> expected;  // absent: accepted
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ValidateCase& row, std::ostream* out) {
  *out << row.name;
}

// Writes the login file and returns a configuration in which program, file and login directory fit
// together. Rows that use it vary only the file's content or the program's mode. Others call it
// just to write the file and discard the result.
InstallerConfiguration withProfileConfig(const Layout& l, const std::string& content) {
  writeFile(l.profileConfig(), content);
  return {l.binary, l.profileConfig(), l.profile};
}

const ValidateCase kValidateCases[] = {
    {"home_config_without_login_directory_accepted",
     [](const Layout& l) {
       // No login directory is given, so the file must be the one directly in HOME, which the
       // fixture sets to this home.
       writeFile(l.homeConfig(), signedIn(R"("a1")"));
       return InstallerConfiguration(l.binary, l.homeConfig(), std::nullopt);
     },
     std::nullopt},
    {"relative_binary_refused",
     [](const Layout& l) {
       // The login file is in order, which leaves the relative program path as the only reason to
       // refuse.
       withProfileConfig(l, signedIn(R"("a1")"));
       return InstallerConfiguration("claude", l.profileConfig(), l.profile);
     },
     InstallerFailure::cliMissing},
    {"dot_relative_binary_refused",
     [](const Layout& l) {
       // A leading "./" still depends on the working directory, so it is refused like a bare name.
       withProfileConfig(l, signedIn(R"("a1")"));
       return InstallerConfiguration("./claude", l.profileConfig(), l.profile);
     },
     InstallerFailure::cliMissing},
    {"binary_not_executable_refused",
     [](const Layout& l) {
       ::chmod(l.binary.c_str(), 0644);
       // The program still exists but has lost its execute bits, and the failure is the same as
       // for a missing one.
       return withProfileConfig(l, signedIn(R"("a1")"));
     },
     InstallerFailure::cliMissing},
    {"relative_config_refused",
     [](const Layout& l) { return InstallerConfiguration(l.binary, ".claude.json", l.profile); },
     InstallerFailure::configMissing},
    {"missing_config_refused",
     [](const Layout& l) { return InstallerConfiguration(l.binary, l.profileConfig(), l.profile); },
     InstallerFailure::configMissing},
    {"link_to_login_directory_config_accepted",
     [](const Layout& l) {
       // The link lies outside the login directory but leads to the file in it. Acceptance shows
       // that the comparison follows links instead of comparing the path text.
       writeFile(l.profileConfig(), signedIn(R"("a1")"));
       std::string link = l.home + "/linked.json";
       fs::create_symlink(l.profileConfig(), link);
       return InstallerConfiguration(l.binary, link, l.profile);
     },
     std::nullopt},
    {"config_outside_home_without_login_directory_refused",
     [](const Layout& l) {
       // The file itself is a valid login; it is refused only for lying outside HOME while no
       // login directory is named.
       writeFile(l.profileConfig(), signedIn(R"("a1")"));
       return InstallerConfiguration(l.binary, l.profileConfig(), std::nullopt);
     },
     InstallerFailure::configMissing},
    // Without a login directory the default is the platform's home ($HOME here), not the
    // configuration's `home`, which only places the private directories.
    {"platform_home_config_accepted_when_the_home_field_differs",
     [](const Layout& l) {
       // The last argument sets the home field to the profile directory while HOME stays the real
       // home. The file in HOME is accepted all the same.
       writeFile(l.homeConfig(), signedIn(R"("a1")"));
       return InstallerConfiguration(l.binary, l.homeConfig(), std::nullopt, l.profile);
     },
     std::nullopt},
    {"home_field_config_refused_when_the_platform_home_differs",
     [](const Layout& l) {
       // The reverse of the row above: the file lies in the home field's directory, but HOME
       // points elsewhere, so it is refused.
       writeFile(l.profileConfig(), signedIn(R"("a1")"));
       return InstallerConfiguration(l.binary, l.profileConfig(), std::nullopt, l.profile);
     },
     InstallerFailure::configMissing},
    {"config_of_another_login_directory_refused",
     [](const Layout& l) {
       // A valid login in HOME doesn't help once another login directory is named: the file has to
       // belong to that directory.
       writeFile(l.homeConfig(), signedIn(R"("a1")"));
       return InstallerConfiguration(l.binary, l.homeConfig(), l.profile);
     },
     InstallerFailure::configMissing},
    {"directory_as_config_refused",
     [](const Layout& l) {
       // The path is the expected one and exists, but only a regular file will do.
       fs::create_directory(l.profileConfig());
       return InstallerConfiguration(l.binary, l.profileConfig(), l.profile);
     },
     InstallerFailure::configMissing},
    {"fifo_as_config_refused",
     [](const Layout& l) {
       ::mkfifo(l.profileConfig().c_str(), 0600);
       // A plain open of a FIFO for reading waits until a writer appears, so a check that opened
       // it that way would hang here instead of failing.
       return InstallerConfiguration(l.binary, l.profileConfig(), l.profile);
     },
     InstallerFailure::configMissing},
    {"exactly_16_MiB_accepted",
     [](const Layout& l) { return withProfileConfig(l, paddedSignedIn(kSixteenMiB)); },
     std::nullopt},
    {"one_byte_over_16_MiB_refused",
     [](const Layout& l) { return withProfileConfig(l, paddedSignedIn(kSixteenMiB + 1)); },
     InstallerFailure::signInMissing},
    {"empty_file_refused", [](const Layout& l) { return withProfileConfig(l, ""); },
     InstallerFailure::signInMissing},
    {"top_level_array_refused",
     [](const Layout& l) { return withProfileConfig(l, "[" + signedIn(R"("a1")") + "]"); },
     InstallerFailure::signInMissing},
    {"oauth_account_null_refused",
     [](const Layout& l) { return withProfileConfig(l, R"({"oauthAccount":null})"); },
     InstallerFailure::signInMissing},
    {"account_uuid_number_refused",
     [](const Layout& l) { return withProfileConfig(l, signedIn("42")); },
     InstallerFailure::signInMissing},
    {"account_uuid_empty_refused",
     [](const Layout& l) { return withProfileConfig(l, signedIn(R"("")")); },
     InstallerFailure::signInMissing},
    {"account_uuid_256_bytes_accepted",
     [](const Layout& l) {
       // The limit counts the characters between the quotes: the JSON text is 258 bytes long, the
       // value 256.
       return withProfileConfig(l, signedIn('"' + std::string(256, 'a') + '"'));
     },
     std::nullopt},
    {"account_uuid_257_bytes_refused",
     [](const Layout& l) {
       // One byte past the limit of the row above. The file is otherwise a valid login, so the
       // length alone causes the refusal.
       return withProfileConfig(l, signedIn('"' + std::string(257, 'a') + '"'));
     },
     InstallerFailure::signInMissing},
    {"account_uuid_with_tab_refused",
     [](const Layout& l) { return withProfileConfig(l, signedIn(R"("a\tb")")); },
     InstallerFailure::signInMissing},
    {"account_uuid_with_line_feed_refused",
     [](const Layout& l) { return withProfileConfig(l, signedIn(R"("a\nb")")); },
     InstallerFailure::signInMissing},
};

// Gives each row a fresh temporary tree, so files, links and changed modes from one row can't
// affect the next.
class Validate : public ::testing::TestWithParam<ValidateCase> {
 protected:
  // Declared first because the layout's paths are built from it. Members are destroyed in reverse
  // order, so the directory outlives the HOME override.
  testsupport::TempDir root_{"lumo-engine-config"};
  Layout layout_{root_ / "home", root_ / "profile", root_ / "bin/claude"};
  // Empty until SetUp has made the home directory that it points to.
  std::optional<test::ScopedEnvironment> home_;

  void SetUp() override {
    for (const char* directory : {"home", "profile", "bin"})
      fs::create_directory(root_ / directory);
    // Mode 0755 makes the program executable by default; the row for a program without execute
    // rights takes the bits away again.
    writeFile(layout_.binary, "#!/bin/sh\n", 0755);
    home_.emplace("HOME", layout_.home);
  }
};

// Arranging runs inside the test body, after SetUp, so the rows can rely on the three directories
// and the program being there.
TEST_P(Validate, ChecksInOrder) {
  InstallerConfiguration configuration = GetParam().arrange(layout_);
  auto result = configuration.validate();
  // The assertion ends the test if validate() unexpectedly succeeds, so error() is read only from
  // a failed result. Comparing case names makes a mismatch readable in the output.
  if (GetParam().expected) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(caseName(result.error()), caseName(*GetParam().expected));
  } else {
    // The streamed text is evaluated only when the expectation fails, so error() isn't called on a
    // successful result.
    EXPECT_TRUE(result.ok()) << caseName(result.error());
  }
}

INSTANTIATE_TEST_SUITE_P(All, Validate, ::testing::ValuesIn(kValidateCases),
                         testsupport::CaseName());

// The private directories hang off the home argument "/h" alone; neither the program in "/b" nor
// the login directory "/p" shows up in them. The paths need not exist, since nothing is validated
// here.
TEST(InstallerConfiguration, DerivesPrivateDirectoriesFromHomeOnly) {
  InstallerConfiguration configuration("/b/claude", "/p/.claude.json", "/p", "/h");
  EXPECT_EQ(configuration.mailbox(), "/h/.local/share/lumoGauge/claude-refresh");
  EXPECT_EQ(configuration.installDirectory(), "/h/.local/share/lumoGauge/quota-courier");
  // Set only now, so the two expectations above can't depend on it. The configuration below is
  // built without a home argument and has to take this value.
  test::ScopedEnvironment home("HOME", "/elsewhere");
  EXPECT_EQ(InstallerConfiguration("/b/claude", "/p/.claude.json", std::nullopt).home(),
            "/elsewhere");
}

// Directories below the home made by the test itself, so the effective user owns them.
struct PrivatePathCase {
  // Each row shapes the directories below a fresh home and says whether validatePrivatePaths()
  // accepts them. A bare yes or no is enough here, as the table doesn't tell kinds of refusal
  // apart.
  std::string name;
  void (*arrange)(const std::string& home);
  bool accepted;
};

void PrintTo(const PrivatePathCase& row, std::ostream* out) {
  *out << row.name;
}

// Creates missing parents too, so one call can lay out a whole chain such as
// .local/share/lumoGauge.
void makeDirectory(const std::string& home, const char* relative) {
  fs::create_directories(home + "/" + relative);
}

const PrivatePathCase kPrivatePathCases[] = {
    {"nothing_created_yet_accepted", [](const std::string&) {}, true},
    {"all_components_present_accepted",
     [](const std::string& home) {
       // Both chains share their first three directories; the second call finds those in place and
       // adds only the last.
       makeDirectory(home, ".local/share/lumoGauge/claude-refresh");
       makeDirectory(home, ".local/share/lumoGauge/quota-courier");
     },
     true},
    {"missing_local_share_accepted", [](const std::string& home) { makeDirectory(home, ".local"); },
     true},
    {"linked_local_refused",
     [](const std::string& home) {
       // The link leads to a real directory of the same owner inside the same home. It is refused
       // for being a link, not for where it leads.
       makeDirectory(home, "elsewhere");
       fs::create_directory_symlink(home + "/elsewhere", home + "/.local");
     },
     false},
    {"linked_install_directory_refused",
     [](const std::string& home) {
       // The link stands at the last component this time, which shows that the check covers the
       // end of the path and not just its parents.
       makeDirectory(home, ".local/share/lumoGauge/claude-refresh");
       fs::create_directory_symlink(home + "/.local/share/lumoGauge/claude-refresh",
                                    home + "/.local/share/lumoGauge/quota-courier");
     },
     false},
    {"file_on_the_way_refused",
     [](const std::string& home) {
       // An ordinary file sits where a directory is needed, so the two directories below it could
       // never be created.
       makeDirectory(home, ".local/share");
       writeFile(home + "/.local/share/lumoGauge", "");
     },
     false},
};

// The home is created empty, which makes the first row, with nothing arranged, the state before a
// first installation.
class PrivatePaths : public ::testing::TestWithParam<PrivatePathCase> {
 protected:
  testsupport::TempDir root_{"lumo-engine-private"};
  std::string home_ = root_ / "home";
  void SetUp() override { fs::create_directory(home_); }
};

TEST_P(PrivatePaths, EveryExistingComponentIsOwnDirectory) {
  GetParam().arrange(home_);
  // Program and login file are made-up paths that don't exist. validatePrivatePaths() doesn't look
  // at them, so the result depends on the home alone.
  InstallerConfiguration configuration("/b/claude", "/p/.claude.json", std::nullopt, home_);
  EXPECT_EQ(configuration.validatePrivatePaths().ok(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(All, PrivatePaths, ::testing::ValuesIn(kPrivatePathCases),
                         testsupport::CaseName());

TEST(PrivatePaths, RootHomeFailsThePrefixTest) {
  // Three spellings of the root directory: the plain one, one with a dot and one that climbs back
  // up. The last two would slip past a check that compared the text with "/" alone.
  for (const char* home : {"/", "/.", "/tmp/.."}) {
    InstallerConfiguration configuration("/b/claude", "/p/.claude.json", std::nullopt, home);
    auto result = configuration.validatePrivatePaths();
    // Ends the test before error() is read if a spelling was accepted, and prints which one it
    // was.
    ASSERT_FALSE(result.ok()) << home;
    EXPECT_EQ(result.error(), InstallerFailure::installFailed);
  }
}

TEST(PrivatePaths, ComponentOwnedBySomeoneElseRefused) {
  // Only a privileged user may change a directory's owner, so an ordinary run skips the test
  // instead of failing it.
  if (!testsupport::testIsRoot()) GTEST_SKIP() << "needs root to give a directory away";
  testsupport::TempDir root("lumo-engine-foreign");
  std::string home = root / "home";
  fs::create_directories(home + "/.local/share");
  // Only .local/share changes hands, while home and .local stay with the test's user. A check of
  // just the first or last component would miss it.
  ASSERT_EQ(::chown((home + "/.local/share").c_str(), 65534, 65534), 0);
  InstallerConfiguration configuration("/b/claude", "/p/.claude.json", std::nullopt, home);
  auto result = configuration.validatePrivatePaths();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), InstallerFailure::installFailed);
}

TEST(SearchPath, LinkedBinaryAddsItsResolvedDirectoryOnce) {
  testsupport::TempDir root("lumo-engine-path");
  std::string base = common::resolveSymlinks(root.path());
  fs::create_directory(base + "/link");
  fs::create_directory(base + "/real");
  writeFile(base + "/real/claude", "#!/bin/sh\n", 0755);
  fs::create_symlink(base + "/real/claude", base + "/link/claude");
  const std::string fixed = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

  EXPECT_EQ(InstallerConfiguration(base + "/link/claude", "/c", std::nullopt).path(),
            base + "/link:" + base + "/real:" + fixed);
  EXPECT_EQ(InstallerConfiguration(base + "/real/claude", "/c", std::nullopt).path(),
            base + "/real:" + fixed);
}

TEST(SearchPath, FixedDirectoryOfTheBinaryOccursOnce) {
  // A name no machine has, so that no link of the machine's own resolves it elsewhere;
  // /usr/bin itself is a real directory on every Debian.
  InstallerConfiguration configuration("/usr/bin/lumo-test-no-such-program", "/c", std::nullopt);
  EXPECT_EQ(configuration.path(), "/usr/bin:/usr/local/bin:/bin:/usr/sbin:/sbin");
}

}  // namespace
}  // namespace installer
