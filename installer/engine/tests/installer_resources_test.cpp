/*
 * Checks which bundles InstallerResources::validate accepts, and that it answers invalidSignature
 * for the ones it refuses. Each table row names who signs the app and the helper, the identifiers
 * used, an optional debug value and a change to make. For each row the fixture builds a bundle in
 * its temporary directory, signs it, applies the change and only then validates it; a change made
 * before signing would simply be covered by the signature. A second test covers paths that hold no
 * bundle.
 */
#include "installer/engine/installer_resources.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/engine/tests/test_bundle.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

using codesign::SigningKey;
using test::TestBundle;

enum class Signer { teamA, teamB, adHoc };
enum class Tamper { none, deleteHelper, editScript, addFile, editHelperAndReseal, removeSeal };

struct ResourcesCase {
  std::string name;
  Signer app;
  Signer helper;
  // Raw XML rather than a bool, so that rows can also give the value the wrong type.
  std::optional<std::string> debugBuildXml;
  Tamper tamper = Tamper::none;
  std::string helperIdentifier = test::kHelperIdentifier;
  std::string appIdentifier = test::kAppIdentifier;
  // False by default, so a row that stops early expects refusal. Accepted rows have to spell out
  // every field before this one, because the rows are initialised by position.
  bool accepted = false;
};

// Failures and test names show the row, not its bytes.
void PrintTo(const ResourcesCase& row, std::ostream* out) {
  *out << row.name;
}

// One team on both sides is accepted with or without the debug value. Two ad hoc signatures need
// exactly <true/>: the string YES and the integer 1 are refused like <false/>. Mixed signers stay
// refused even with <true/>.
const ResourcesCase kCases[] = {
    {"same_team_accepted", Signer::teamA, Signer::teamA, std::nullopt, Tamper::none,
     test::kHelperIdentifier, test::kAppIdentifier, true},
    {"same_team_accepted_in_debug_build_too", Signer::teamA, Signer::teamA, "<true/>", Tamper::none,
     test::kHelperIdentifier, test::kAppIdentifier, true},
    {"two_teams_refused", Signer::teamA, Signer::teamB, "<true/>"},
    {"team_app_ad_hoc_helper_refused_even_in_debug_build", Signer::teamA, Signer::adHoc, "<true/>"},
    {"ad_hoc_app_team_helper_refused_even_in_debug_build", Signer::adHoc, Signer::teamA, "<true/>"},
    {"both_ad_hoc_debug_true_accepted", Signer::adHoc, Signer::adHoc, "<true/>", Tamper::none,
     test::kHelperIdentifier, test::kAppIdentifier, true},
    {"both_ad_hoc_debug_string_yes_refused", Signer::adHoc, Signer::adHoc, "<string>YES</string>"},
    {"both_ad_hoc_debug_integer_one_refused", Signer::adHoc, Signer::adHoc, "<integer>1</integer>"},
    {"both_ad_hoc_debug_false_refused", Signer::adHoc, Signer::adHoc, "<false/>"},
    {"both_ad_hoc_no_debug_key_refused", Signer::adHoc, Signer::adHoc, std::nullopt},
    {"helper_with_identifier_of_another_product_refused", Signer::teamA, Signer::teamA,
     std::nullopt, Tamper::none, "com.brenlo.lumoGauge"},
    {"app_with_identifier_of_another_product_refused", Signer::teamA, Signer::teamA, std::nullopt,
     Tamper::none, test::kHelperIdentifier, "com.brenlo.lumoGauge"},
    {"helper_deleted_refused", Signer::teamA, Signer::teamA, std::nullopt, Tamper::deleteHelper},
    {"install_script_edited_refused", Signer::teamA, Signer::teamA, std::nullopt,
     Tamper::editScript},
    {"file_added_refused", Signer::teamA, Signer::teamA, std::nullopt, Tamper::addFile},
    {"helper_edited_and_bundle_resealed_refused", Signer::teamA, Signer::teamA, std::nullopt,
     Tamper::editHelperAndReseal},
    {"bundle_seal_removed_refused", Signer::adHoc, Signer::adHoc, "<true/>", Tamper::removeSeal},
};

class BundleValidation : public testing::TestWithParam<ResourcesCase> {
 protected:
  // A null key stands for ad hoc signing. The other pointers refer to the fixture's own members,
  // so they must not outlive the test.
  const SigningKey* key(Signer signer) const {
    switch (signer) {
      case Signer::teamA:
        return &teamA_;
      case Signer::teamB:
        return &teamB_;
      case Signer::adHoc:
        return nullptr;
    }
    return nullptr;
  }

  void tamper(const TestBundle& bundle, Tamper how) {
    namespace fs = std::filesystem;
    switch (how) {
      case Tamper::none:
        break;
      case Tamper::deleteHelper:
        fs::remove(bundle.helper());
        break;
      case Tamper::editScript:
        testsupport::writeFile(bundle.script(), "exit 1\n", 0755);
        break;
      case Tamper::addFile:
        testsupport::writeFile(bundle.resources() + "/Native/extra", "x", 0755);
        break;
      case Tamper::editHelperAndReseal: {
        std::string bytes = testsupport::readFile(bundle.helper()).value_or("");
        bytes[0] = '?';
        testsupport::writeFile(bundle.helper(), bytes, 0755);
        // With the outer seal renewed by the app's own signer, the bundle matches its seal again,
        // and the refusal has to come from checking the helper itself.
        bundle.reseal(key(GetParam().app));
        break;
      }
      case Tamper::removeSeal:
        // The row using this has two ad hoc signatures and <true/>, which is accepted when
        // untouched, so only the lost seal can explain the refusal.
        fs::remove(bundle.path() + "/Contents/_CodeSignature/CodeResources");
        break;
    }
  }

  testsupport::TempDir dir_{"resources-test"};
  SigningKey teamA_ = SigningKey::generate();
  SigningKey teamB_ = SigningKey::generate();
};

TEST_P(BundleValidation, FollowsTheDecisionTable) {
  const ResourcesCase& row = GetParam();
  TestBundle bundle(dir_.path(), {.debugBuildXml = row.debugBuildXml});
  bundle.sign(key(row.app), key(row.helper), row.appIdentifier, row.helperIdentifier);
  tamper(bundle, row.tamper);

  auto result = InstallerResources::validate(bundle.path());
  if (row.accepted) {
    EXPECT_TRUE(result);
  } else {
    // Stops here on an unexpected success, since there would be no error to read on the next line.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), InstallerFailure::invalidSignature);
  }
}

INSTANTIATE_TEST_SUITE_P(All, BundleValidation, testing::ValuesIn(kCases), testsupport::CaseName());

TEST(BundleValidationPaths, MissingOrNonBundleRefused) {
  testsupport::TempDir dir("resources-test");
  for (const std::string& path : {dir / "absent.app", dir.path()}) {
    auto result = InstallerResources::validate(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), InstallerFailure::invalidSignature);
  }
}

}  // namespace
}  // namespace installer
