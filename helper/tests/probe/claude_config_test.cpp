// Reading the configuration file within its bound, refusing what is not a regular file, and
// taking the account identity out of it.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "helper/probe/claude_config.h"
#include "helper/probe/probe_failure.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace courier {
namespace {

using common::Json;

// An object padded with trailing white space to exactly `size` bytes.
std::string objectOfSize(std::size_t size) {
  // These 36 bytes are the least size this helper can make. A smaller size would wrap the unsigned
  // subtraction below to a huge count, and append would throw.
  std::string text = R"({"oauthAccount":{"accountUuid":"a"}})";
  // JSON allows white space after the value, so the text stays valid and only its length decides
  // the outcome. A size of 100 adds 64 spaces.
  text.append(size - text.size(), ' ');
  return text;
}

struct ReadCase {
  const char* name;
  std::string_view expected;  // empty: parsed
  std::string content;
};

// The limit is inclusive: kMaxConfigBytes parses and one byte more is refused under its own code.
// An empty file and a top-level array share the code for text that is not JSON, while an object
// with no members is accepted, because a missing account is judged later by account().
const ReadCase kReadCases[] = {
    {"exactly_16_mib", "", objectOfSize(kMaxConfigBytes)},
    {"one_byte_over_16_mib", reason::configTooLarge, objectOfSize(kMaxConfigBytes + 1)},
    {"top_level_array", reason::configUnreadable, "[1,2]"},
    {"empty_file", reason::configUnreadable, ""},
    {"not_json", reason::configUnreadable, "{oauthAccount:"},
    {"small_object", "", "{}"},
};

class ReadConfig : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadConfig, BoundsAndParses) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "c.json", GetParam().content);
  auto config = readConfig(dir / "c.json");
  // Success is mapped to the empty string, so one comparison covers both kinds of row and a
  // failure prints the code that came back.
  EXPECT_EQ(config ? "" : config.error().reasonCode, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, ReadConfig, ::testing::ValuesIn(kReadCases), testsupport::CaseName());

// The first file holds oauthAccount twice with projects between them. The result must carry only
// the later account and the cache, so both the choice of members and the rule for duplicates show
// in one comparison.
TEST(ReadConfigFile, KeepsTheMembersTheProbeReadsAndChecksTheRest) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "c.json",
                         R"({"oauthAccount":{"accountUuid":"old"},"projects":{"/p":{"n":[1]}},)"
                         R"("cachedUsageUtilization":{"fetchedAtMs":1.5},)"
                         R"("oauthAccount":{"accountUuid":"new"}})");
  auto config = readConfig(dir / "c.json");
  ASSERT_TRUE(config);
  // The last of duplicate members, as a full parse keeps it.
  EXPECT_EQ(*config, Json::parse(R"({"cachedUsageUtilization":{"fetchedAtMs":1.5},)"
                                 R"("oauthAccount":{"accountUuid":"new"}})"));

  // A fault in a member that is not kept still makes the file unreadable.
  testsupport::writeFile(dir / "bad.json",
                         R"({"oauthAccount":{"accountUuid":"a"},"projects":{"n":1e400}})");
  // The number 1e400 is beyond the largest double, about 1.8e308, so a full parse rejects it. It
  // sits in projects, which would be dropped anyway; a reader that skipped such members unchecked
  // would accept this file.
  auto bad = readConfig(dir / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().reasonCode, reason::configUnreadable);
}

TEST(ReadConfigFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  testsupport::TempDir dir;
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block a blocking open forever.
  for (const std::string& path : {fifo, dir.path(), dir / "missing"}) {
    // A FIFO, a directory and a name that does not exist must all give the same code. If the open
    // did block, this test would hang rather than fail.
    auto config = readConfig(path);
    ASSERT_FALSE(config) << path;
    EXPECT_EQ(config.error().reasonCode, reason::configUnreadable) << path;
  }
}

// A refusing row leaves identity at its default, since it is compared only when account()
// succeeds.
struct AccountCase {
  const char* name;
  Json oauthAccount;          // the config's oauthAccount member; absent when discarded
  std::string_view expected;  // empty: the identity below
  AccountIdentity identity = {};
};

// The longest accepted accountUuid. This and the next constant stand above the table because
// objects in one source file are initialized in order, and the table copies their values while it
// is being built.
const std::string k256(256, 'u');
// 129 characters of two bytes make 258 bytes. That is under 256 counted in characters and over it
// counted in bytes, so the refusal proves that bytes are counted.
const std::string kTwoByte129 = [] {
  std::string text;
  for (int i = 0; i < 129; ++i) text += "\xC3\xA9";  // U+00E9, two bytes each
  return text;
}();

// A fault in accountUuid refuses the whole account, while a fault in one of the other three
// members only drops that member. The optional members reach 512 bytes where the identifier stops
// at 256. A line feed or a zero-width space in the identifier is refused, yet ordinary spaces are
// kept without trimming, as " Id " shows.
const AccountCase kAccountCases[] = {
    {"all_members",
     {{"accountUuid", "id"},
      {"emailAddress", "a@b"},
      {"organizationType", "t"},
      {"organizationRateLimitTier", "r"},
      {"other", "x"}},
     "",
     {{"accountUuid", "id"},
      {"emailAddress", "a@b"},
      {"organizationType", "t"},
      {"organizationRateLimitTier", "r"}}},
    {"uuid_of_256_bytes", {{"accountUuid", k256}}, "", {{"accountUuid", k256}}},
    {"uuid_of_257_bytes", {{"accountUuid", k256 + "u"}}, reason::accountMissing},
    {"uuid_of_129_two_byte_characters", {{"accountUuid", kTwoByte129}}, reason::accountMissing},
    {"uuid_with_trailing_line_feed", {{"accountUuid", "id\n"}}, reason::accountMissing},
    {"uuid_with_zero_width_space", {{"accountUuid", "i\u200Bd"}}, reason::accountMissing},
    {"uuid_empty", {{"accountUuid", ""}}, reason::accountMissing},
    {"uuid_a_number", {{"accountUuid", 5}}, reason::accountMissing},
    {"no_uuid", {{"emailAddress", "a@b"}}, reason::accountMissing},
    {"account_not_an_object", "id", reason::accountMissing},
    {"no_account", Json::value_t::discarded, reason::accountMissing},
    {"bad_optionals_dropped",
     {{"accountUuid", "id"},
      {"emailAddress", std::string(513, 'e')},
      {"organizationType", 5},
      {"organizationRateLimitTier", ""}},
     "",
     {{"accountUuid", "id"}}},
    {"optional_of_512_bytes_kept",
     {{"accountUuid", "id"}, {"emailAddress", std::string(512, 'e')}},
     "",
     {{"accountUuid", "id"}, {"emailAddress", std::string(512, 'e')}}},
    {"values_kept_as_written", {{"accountUuid", " Id "}}, "", {{"accountUuid", " Id "}}},
};

class Account : public ::testing::TestWithParam<AccountCase> {};

TEST_P(Account, IsTakenFromOauthAccount) {
  // The unrelated theme member keeps the configuration from being empty in the row without an
  // account.
  Json config = {{"theme", "dark"}};
  // A discarded value stands for a member that is not there. Storing it would test a member of an
  // odd type instead of a missing one.
  if (!GetParam().oauthAccount.is_discarded()) config["oauthAccount"] = GetParam().oauthAccount;
  auto identity = account(config);
  // Stops the case when the codes differ, so a success that should have been a refusal is not also
  // compared with a default identity.
  ASSERT_EQ(identity ? "" : identity.error().reasonCode, GetParam().expected);
  if (identity) {
    EXPECT_EQ(*identity, GetParam().identity);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Account, ::testing::ValuesIn(kAccountCases), testsupport::CaseName());

}  // namespace
}  // namespace courier
