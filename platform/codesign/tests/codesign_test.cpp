/*
 * Tests key files, signing and verifying of single files and of bundles, and the command-line
 * tool. Signing supplies a temporary directory and two fresh keys, and BundleSigning adds a small
 * App.app tree on top. The tampering suites sign a target, confirm that it verifies, apply one
 * row's damage and expect verification to fail, so a refusal can be put down to the damage. The
 * link suites run each layout of symbolic links through both signing and verifying.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "platform/codesign/code_signature.h"
#include "platform/codesign/sha256.h"
#include "platform/codesign/signature_record.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace codesign {
namespace {

using testsupport::readFile;
using testsupport::writeFile;

// RFC 8032, test 1: a published public key (its secret half is no key of this system).
constexpr const char* kRfcPublicKey =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Replaces the first match only and rewrites the file with mode 0755. A missing text fails the
// test, since otherwise a row could leave its target undamaged unnoticed. The ASSERT returns from
// this helper alone; the calling test carries on, already marked as failed.
void replaceInFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string content = readFile(path).value_or("");
  auto at = content.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  content.replace(at, from.size(), to);
  writeFile(path, content, 0755);
}

class Signing : public testing::Test {
 protected:
  testsupport::TempDir dir_{"codesign-test"};
  SigningKey key_ = SigningKey::generate();
  // Stands for a second signer, whose team must not be mistaken for that of key_.
  SigningKey otherKey_ = SigningKey::generate();
};

TEST_F(Signing, TeamIdentifierIsTheKeysBase32Digest) {
  PublicKey publicKey{};
  ASSERT_TRUE(fromHex(kRfcPublicKey, publicKey.data(), publicKey.size()));
  // A fixed answer for a fixed key, which pins the digest, the alphabet and the length of 10. Any
  // change to them would give existing keys new teams.
  EXPECT_EQ(teamIdentifierFor(publicKey), "EH7DDX5BKS");
  EXPECT_NE(key_.teamIdentifier(), otherKey_.teamIdentifier());
}

TEST_F(Signing, KeyFileIsPrivateRoundTripsAndIsNeverReplaced) {
  std::string path = dir_ / "release.key";
  ASSERT_TRUE(key_.save(path));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto loaded = SigningKey::load(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->teamIdentifier(), key_.teamIdentifier());

  EXPECT_FALSE(otherKey_.save(path));
  // Loading again shows that the refused save left the first key in place, not an empty or
  // half-written file.
  EXPECT_EQ(SigningKey::load(path)->teamIdentifier(), key_.teamIdentifier());
}

TEST_F(Signing, MalformedKeyFilesAreRefused) {
  // 64 digits is the right length for a 32-byte seed, so only the upper case can be the reason for
  // refusal.
  std::string upperCase = "lumo-ed25519-seed " + std::string(64, 'A') + "\n";
  // In turn: an empty file, the right prefix with one byte instead of 32, another prefix, and
  // upper-case hex.
  for (const std::string& text : {std::string(), std::string("lumo-ed25519-seed 00"),
                                  std::string("ssh-ed25519 AAAA\n"), upperCase}) {
    writeFile(dir_ / "bad.key", text);
    EXPECT_FALSE(SigningKey::load(dir_ / "bad.key")) << text;
  }
  EXPECT_FALSE(SigningKey::load(dir_ / "missing.key"));
}

TEST_F(Signing, SignedExecutableStillRunsAndVerifies) {
  std::string program = dir_ / "true";
  std::filesystem::copy_file("/bin/true", program);
  // The signed file keeps the program's mode whatever the signer's umask, and nothing is left
  // beside it.
  mode_t previous = ::umask(077);
  // The result is kept in a variable so that the umask is restored before an ASSERT can leave the
  // test. With 077 in force, a newly created file asked for as 0755 would end up as 0700, which
  // the mode check at the end would catch.
  bool signedProgram = static_cast<bool>(signCode(program, "com.example.tool", &key_));
  ::umask(previous);
  ASSERT_TRUE(signedProgram);
  // Counts the directory's entries: one means the program alone, with no temporary file left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
  auto information = verifyCode(program);
  ASSERT_TRUE(information) << information.error();
  EXPECT_EQ(information->identifier, "com.example.tool");
  EXPECT_EQ(information->teamIdentifier, key_.teamIdentifier());
  // Exit status 0 shows that the added signature does not stop the program from loading and
  // running.
  EXPECT_EQ(testsupport::runToCompletion({program}, {}, {}, /*asUser=*/false), 0);
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(Signing, ResigningReplacesTheEarlierSignature) {
  std::string program = dir_ / "tool";
  writeFile(program, "#!/bin/sh\nexit 0\n", 0755);
  ASSERT_TRUE(signCode(program, "com.example.first", &key_));
  auto onceSize = std::filesystem::file_size(program);
  ASSERT_TRUE(signCode(program, "com.example.again", &otherKey_));
  // Both identifiers have 17 characters, and keys, teams and signatures have fixed lengths, so an
  // equal size means the second signature took the place of the first. A signature stacked on the
  // old one would make the file grow.
  EXPECT_EQ(std::filesystem::file_size(program), onceSize);
  EXPECT_EQ(verifyCode(program)->teamIdentifier, otherKey_.teamIdentifier());
  ASSERT_TRUE(signCode(program, "com.example.again", nullptr));
  auto adHoc = verifyCode(program);
  ASSERT_TRUE(adHoc) << adHoc.error();
  EXPECT_EQ(adHoc->identifier, "com.example.again");
  // The team of the earlier keyed signature must not survive an ad hoc one.
  EXPECT_EQ(adHoc->teamIdentifier, std::nullopt);
}

TEST_F(Signing, BadIdentifiersAreRefused) {
  std::string program = dir_ / "tool";
  writeFile(program, "payload", 0755);
  // Empty, with a space, and with a tab: the cases isValidIdentifier refuses apart from length.
  for (const char* identifier : {"", "com.example tool", "com.example\ttool"}) {
    EXPECT_FALSE(signCode(program, identifier, &key_)) << identifier;
  }
  // A refused signing must leave the file as it was.
  EXPECT_EQ(readFile(program), "payload");
}

// Each row damages a signed executable in one way.
struct ExecutableCase {
  const char* name;
  // Signs without a key before tamper runs.
  bool adHoc;
  // Gets the signed file and a second key, for rows that claim another signer's team.
  std::function<void(const std::string& path, const SigningKey& other)> tamper;
};

// Failures and test names show the row, not its bytes.
void PrintTo(const ExecutableCase& row, std::ostream* out) {
  *out << row.name;
}

// Each row starts from a file holding "payload", signed as com.example.tool. The edits to program
// bytes, identifier and claimed team keep the length, so sizes and offsets stay right and cannot
// be what gives the damage away.
const ExecutableCase kExecutableCases[] = {
    {"program_byte_changed", false,
     [](const std::string& p, const SigningKey&) { replaceInFile(p, "payload", "paylOad"); }},
    {"ad_hoc_program_byte_changed", true,
     [](const std::string& p, const SigningKey&) { replaceInFile(p, "payload", "paylOad"); }},
    {"identifier_edited", false,
     [](const std::string& p, const SigningKey&) {
       replaceInFile(p, "com.example.tool", "com.example.toot");
     }},
    {"team_of_another_key_claimed", false,
     [](const std::string& p, const SigningKey& other) {
       std::string content = readFile(p).value_or("");
       // Skips the quoted name, the colon and the opening quote: 16 + 1 + 1 = 18 characters. The
       // next 10 are the team.
       auto at = content.find("\"teamIdentifier\":\"") + 18;
       // The new team is well formed and belongs to a real key, but it does not follow from the
       // public key in the record.
       replaceInFile(p, content.substr(at, 10), other.teamIdentifier());
     }},
    {"team_claimed_ad_hoc", true,
     [](const std::string& p, const SigningKey&) {
       // Puts a team into a record that has no publicKey, a mix checkKey refuses. The team is
       // otherwise plausible at 10 characters.
       replaceInFile(p, "\"format\":1,", "\"format\":1,\"teamIdentifier\":\"AAAAAAAAAA\",");
     }},
    {"signature_truncated", false,
     [](const std::string& p, const SigningKey&) {
       std::filesystem::resize_file(p, std::filesystem::file_size(p) - 1);
     }},
    {"never_signed", false,
     [](const std::string& p, const SigningKey&) { writeFile(p, "payload", 0755); }},
    {"replaced_by_directory", false,
     [](const std::string& p, const SigningKey&) {
       // The path still exists, but as an empty directory with no Contents.
       std::filesystem::remove(p);
       std::filesystem::create_directory(p);
     }},
};

class ExecutableTampering : public Signing, public testing::WithParamInterface<ExecutableCase> {};

TEST_P(ExecutableTampering, FailsValidity) {
  std::string program = dir_ / "tool";
  writeFile(program, "payload", 0755);
  ASSERT_TRUE(signCode(program, "com.example.tool", GetParam().adHoc ? nullptr : &key_));
  // Without this check a signature that never verified would let every row pass.
  ASSERT_TRUE(verifyCode(program));
  GetParam().tamper(program, otherKey_);
  EXPECT_FALSE(verifyCode(program));
}

INSTANTIATE_TEST_SUITE_P(All, ExecutableTampering, testing::ValuesIn(kExecutableCases),
                         testsupport::CaseName());

class BundleSigning : public Signing {
 protected:
  // Covers the kinds of entry a seal has to list: a plain file, an executable, a script deeper
  // down and a symbolic link. The link text is read from Contents/Resources, so "../MacOS/app"
  // leads to Contents/MacOS/app.
  void SetUp() override {
    testsupport::makeDirectories(dir_ / "App.app/Contents/MacOS");
    testsupport::makeDirectories(dir_ / "App.app/Contents/Resources/Installer");
    writeFile(bundlePath("Contents/Info.plist"), "<plist/>");
    writeFile(bundlePath("Contents/MacOS/app"), "program", 0755);
    writeFile(bundlePath("Contents/Resources/Installer/install.sh"), "exit 0\n", 0755);
    ASSERT_EQ(::symlink("../MacOS/app", bundlePath("Contents/Resources/app-link").c_str()), 0);
  }
  std::string bundlePath(const std::string& relative = "") const {
    // Without an argument this is the bundle's root with no trailing slash.
    return relative.empty() ? dir_ / "App.app" : dir_ / ("App.app/" + relative);
  }
};

TEST_F(BundleSigning, SealedBundleVerifies) {
  ASSERT_TRUE(signCode(bundlePath(), "com.example.app", &key_));
  auto information = verifyCode(bundlePath());
  ASSERT_TRUE(information) << information.error();
  EXPECT_EQ(information->identifier, "com.example.app");
  EXPECT_EQ(information->teamIdentifier, key_.teamIdentifier());
  // Re-sealing ad hoc replaces the seal; an empty directory is no file to seal.
  std::filesystem::create_directory(bundlePath("Contents/Empty"));
  // The bundle now differs from the first seal by an empty directory and is signed over that seal,
  // so the old one must neither block signing nor be sealed as content.
  ASSERT_TRUE(signCode(bundlePath(), "com.example.app", nullptr));
  information = verifyCode(bundlePath());
  ASSERT_TRUE(information) << information.error();
  EXPECT_EQ(information->teamIdentifier, std::nullopt);
}

TEST_F(BundleSigning, LinksLeadingOutOfContentsCannotBeSealed) {
  // From Contents/Resources, "../../outside" ends at App.app/outside: within the bundle, yet
  // outside Contents, which is the boundary that counts. "../../../x" ends beside App.app.
  for (const char* target : {"/etc/passwd", "../../outside", "../../../x", ""}) {
    std::filesystem::remove(bundlePath("Contents/Resources/app-link"));
    // symlink() itself refuses an empty target, so that case ends here and has nothing to sign.
    ASSERT_EQ(::symlink(target, bundlePath("Contents/Resources/app-link").c_str()),
              *target ? 0 : -1);
    if (!*target) continue;
    EXPECT_FALSE(signCode(bundlePath(), "com.example.app", &key_)) << target;
    // A refusal must not leave a seal behind.
    EXPECT_FALSE(readFile(bundlePath("Contents/_CodeSignature/CodeResources"))) << target;
  }
}

struct LinkCase {
  const char* name;
  // Link paths below the bundle's root and their texts, made in this order.
  std::vector<std::pair<std::string, std::string>> links;
  // Whether the links all end within Contents, and so whether signing and verifying should
  // succeed.
  bool inside;
};

void PrintTo(const LinkCase& row, std::ostream* out) {
  *out << row.name;
}

const LinkCase kLinkCases[] = {
    // Each text alone stays inside; resolved, S/S is "Contents" itself and L climbs far out.
    {.name = "chain_climbing_out_through_inner_links",
     .links = {{"Contents/Resources/S", ".."},
               {"Contents/Resources/Deep/S", ".."},
               {"Contents/Resources/Deep/L", "S/S/../../../../etc/passwd"}},
     .inside = false},
    {.name = "link_to_a_link_that_leaves",
     .links = {{"Contents/Resources/out", "../../.."}, {"Contents/Resources/via", "out/x"}},
     .inside = false},
    {.name = "link_to_an_absolute_link",
     .links = {{"Contents/Resources/abs", "/etc"}, {"Contents/Resources/via", "abs"}},
     .inside = false},
    {.name = "dotdot_after_a_link_to_contents",
     .links = {{"Contents/Resources/S", ".."}, {"Contents/Resources/up", "S/../Info.plist"}},
     .inside = false},
    {.name = "missing_component_then_climbing_out",
     .links = {{"Contents/Resources/gone", "missing/../../../x"}},
     .inside = false},
    {.name = "links_in_a_loop",
     .links = {{"Contents/Resources/a", "b"}, {"Contents/Resources/b", "a"}},
     .inside = false},
    {.name = "chain_staying_inside",
     .links = {{"Contents/Resources/S", ".."},
               {"Contents/Resources/Deep/S", ".."},
               {"Contents/Resources/Deep/L", "S/S/MacOS/app"}},
     .inside = true},
    // Its text climbs above its own directory; resolved, it ends at Contents/Info.plist.
    {.name = "text_climbing_but_resolving_inside",
     .links = {{"Contents/deep", "Resources/Installer"}, {"Contents/z", "deep/../../Info.plist"}},
     .inside = true},
    {.name = "link_to_contents_itself", .links = {{"Contents/Resources/S", ".."}}, .inside = true},
    {.name = "dangling_inside",
     .links = {{"Contents/Resources/gone", "missing/../x"}},
     .inside = true},
};

class BundleLinks : public BundleSigning, public testing::WithParamInterface<LinkCase> {
 protected:
  void makeLinks() {
    for (const auto& [path, text] : GetParam().links) {
      // Creates directories such as Contents/Resources/Deep that the fixture lacks. Link targets
      // need not exist, which lets a row build dangling links and loops.
      testsupport::makeDirectories(common::parentPath(bundlePath(path)));
      ASSERT_EQ(::symlink(text.c_str(), bundlePath(path).c_str()), 0) << path;
    }
  }
};

TEST_P(BundleLinks, SealOnlyWhereTheChainStaysInside) {
  makeLinks();
  EXPECT_EQ(static_cast<bool>(signCode(bundlePath(), "com.example.app", &key_)), GetParam().inside);
  // The seal must exist exactly when signing succeeded, so a refusal after partial work shows up
  // too.
  EXPECT_EQ(static_cast<bool>(readFile(bundlePath("Contents/_CodeSignature/CodeResources"))),
            GetParam().inside);
}

// A seal made by another signer that lists the links verifies only when each stays inside.
TEST_P(BundleLinks, VerifyOnlyWhereTheChainStaysInside) {
  // Signing comes before makeLinks because signCode would refuse the rows that leave Contents, and
  // there would be no seal to extend.
  ASSERT_TRUE(signCode(bundlePath(), "com.example.app", &key_));
  std::string seal = bundlePath("Contents/_CodeSignature/CodeResources");
  auto opened = openRecord("bundle", readFile(seal).value_or(""));
  ASSERT_TRUE(opened) << opened.error();
  makeLinks();
  for (const auto& [path, text] : GetParam().links) {
    // Lists each link as the seal does, with its text under "symlink", so the links are neither
    // unlisted nor changed.
    opened->content["files"][path] = {{"symlink", text}};
  }
  // Signed with a real key, so the record itself is valid and only the rule about links can refuse
  // it. The rows that stay inside prove this: they are forged the same way and must verify.
  auto forged = encodeRecord("bundle", "com.example.app", opened->content, &key_);
  ASSERT_TRUE(forged) << forged.error();
  writeFile(seal, *forged);
  auto verified = verifyCode(bundlePath());
  EXPECT_EQ(static_cast<bool>(verified), GetParam().inside)
      << (verified ? "verified" : verified.error());
}

INSTANTIATE_TEST_SUITE_P(All, BundleLinks, testing::ValuesIn(kLinkCases), testsupport::CaseName());

TEST_F(BundleSigning, ContentsThatIsALinkIsNoBundle) {
  // The whole tree is still reachable through the link, so signing can fail only because Contents
  // itself is not a real directory.
  std::filesystem::rename(bundlePath("Contents"), dir_ / "Elsewhere");
  ASSERT_EQ(::symlink((dir_ / "Elsewhere").c_str(), bundlePath("Contents").c_str()), 0);
  EXPECT_FALSE(signCode(bundlePath(), "com.example.app", &key_));
  EXPECT_FALSE(verifyCode(bundlePath()));
}

struct BundleCase {
  const char* name;
  // Gets the root of the sealed bundle and a second key.
  std::function<void(const std::string& bundle, const SigningKey& other)> tamper;
};

// Failures and test names show the row, not its bytes.
void PrintTo(const BundleCase& row, std::ostream* out) {
  *out << row.name;
}

// Each row starts from the fixture's tree, sealed with a key, and changes one thing the seal must
// notice: bytes, the set of files, the kind of an entry, or the seal itself.
const BundleCase kBundleCases[] = {
    {"file_changed",
     [](const std::string& b, const SigningKey&) {
       // The new text has the same length and mode, so only a digest can tell the two apart.
       writeFile(b + "/Contents/Resources/Installer/install.sh", "exit 1\n", 0755);
     }},
    {"file_added",
     [](const std::string& b, const SigningKey&) { writeFile(b + "/Contents/MacOS/extra", "x"); }},
    {"file_added_beside_the_seal",
     [](const std::string& b, const SigningKey&) {
       // The seal cannot list itself, but that exemption must not stretch to its whole directory.
       writeFile(b + "/Contents/_CodeSignature/CodeDirectory", "x");
     }},
    {"file_removed",
     [](const std::string& b, const SigningKey&) {
       std::filesystem::remove(b + "/Contents/Info.plist");
     }},
    {"link_retargeted",
     [](const std::string& b, const SigningKey&) {
       std::filesystem::remove(b + "/Contents/Resources/app-link");
       // The new target exists and lies within Contents, so the link is acceptable in itself; the
       // seal must record the text of the link.
       std::filesystem::create_symlink("../Info.plist", b + "/Contents/Resources/app-link");
     }},
    {"file_replaced_by_link_to_same_bytes",
     [](const std::string& b, const SigningKey&) {
       // Reading Info.plist still yields the sealed bytes, so comparing content alone would miss
       // that it is now a link. The renamed copy is also a file the seal does not list.
       std::filesystem::rename(b + "/Contents/Info.plist", b + "/Contents/Info.copy");
       std::filesystem::create_symlink("Info.copy", b + "/Contents/Info.plist");
     }},
    {"seal_removed",
     [](const std::string& b, const SigningKey&) {
       std::filesystem::remove(b + "/Contents/_CodeSignature/CodeResources");
     }},
    {"seal_garbled",
     [](const std::string& b, const SigningKey&) {
       // JSON that stops midway, so parsing fails before any member is looked at.
       writeFile(b + "/Contents/_CodeSignature/CodeResources", "{\"format\":1");
     }},
    {"resealed_ad_hoc_with_a_team_claim",
     [](const std::string& b, const SigningKey& other) {
       writeFile(b + "/Contents/Info.plist", "<plist>edited</plist>");
       // The ad hoc seal matches the edited file, so the digests are right. What remains wrong is
       // the team added next, in a record that has no key to prove it.
       ASSERT_TRUE(signCode(b, "com.example.app", nullptr));
       replaceInFile(b + "/Contents/_CodeSignature/CodeResources", "\"format\":1,",
                     "\"format\":1,\"teamIdentifier\":\"" + other.teamIdentifier() + "\",");
     }},
    {"fifo_added",
     [](const std::string& b, const SigningKey&) {
       // A FIFO is neither file, directory nor link. Opening one for reading normally blocks until
       // a writer comes, so verification must refuse it without waiting.
       ASSERT_EQ(::mkfifo((b + "/Contents/Resources/pipe").c_str(), 0600), 0);
     }},
};

class BundleTampering : public BundleSigning, public testing::WithParamInterface<BundleCase> {};

TEST_P(BundleTampering, FailsValidity) {
  ASSERT_TRUE(signCode(bundlePath(), "com.example.app", &key_));
  ASSERT_TRUE(verifyCode(bundlePath()));
  GetParam().tamper(bundlePath(), otherKey_);
  EXPECT_FALSE(verifyCode(bundlePath()));
}

INSTANTIATE_TEST_SUITE_P(All, BundleTampering, testing::ValuesIn(kBundleCases),
                         testsupport::CaseName());

class BundleSignTool : public BundleSigning {
 protected:
  // Runs the tool as a separate process and returns its exit status. Standard output is dropped
  // unless a test names a file to read it back from.
  int run(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
    std::vector<std::string> argv = {BUNDLE_SIGN};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::Process::Streams streams;
    streams.stdoutPath = output;
    return testsupport::runToCompletion(argv, {}, streams, /*asUser=*/false);
  }
};

TEST_F(BundleSignTool, SignsExecutableThenBundleAndVerifies) {
  std::string keyFile = dir_ / "release.key";
  ASSERT_EQ(run({"keygen", keyFile}), 0);
  // The key file exists by now, and keygen must fail rather than replace it.
  ASSERT_EQ(run({"keygen", keyFile}), 1);
  std::string team = SigningKey::load(keyFile)->teamIdentifier();
  // The program is signed before the bundle because signing changes its bytes, which the bundle's
  // seal covers. In the other order the seal would no longer match.
  ASSERT_EQ(run({"sign", "--identifier", "com.example.tool", "--key", keyFile,
                 bundlePath("Contents/MacOS/app")}),
            0);
  ASSERT_EQ(run({"sign", "--key", keyFile, "--identifier", "com.example.app", bundlePath()}), 0);
  EXPECT_EQ(verifyCode(bundlePath("Contents/MacOS/app"))->teamIdentifier, team);

  ASSERT_EQ(run({"verify", bundlePath()}, dir_ / "out.txt"), 0);
  // Compares the whole output, so its order and line ends are fixed for scripts that read it.
  EXPECT_EQ(readFile(dir_ / "out.txt"), "identifier=com.example.app\nteam=" + team + "\n");
  writeFile(bundlePath("Contents/MacOS/extra"), "x");
  // The added file breaks the seal, which the tool reports as status 1.
  EXPECT_EQ(run({"verify", bundlePath()}), 1);
}

TEST_F(BundleSignTool, AdHocAndUsageErrors) {
  // Leaving out --key asks for an ad hoc signature.
  ASSERT_EQ(run({"sign", "--identifier", "com.example.app", bundlePath()}), 0);
  EXPECT_EQ(verifyCode(bundlePath())->teamIdentifier, std::nullopt);
  // Status 2 means the command line was wrong: no command, no identifier, or an unknown option.
  // Status 1 means a well-formed command failed, as with a missing key file or target.
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({"sign", bundlePath()}), 2);
  EXPECT_EQ(run({"sign", "--identifier", "x", "--bogus", bundlePath()}), 2);
  EXPECT_EQ(run({"sign", "--identifier", "x", "--key", dir_ / "none.key", bundlePath()}), 1);
  EXPECT_EQ(run({"verify", dir_ / "missing"}), 1);
}

}  // namespace
}  // namespace codesign
