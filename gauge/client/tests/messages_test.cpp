// Every code the helper can answer with has words in both languages, and only those count as
// known: the helper's log-only codes never reach a client.

#include <gtest/gtest.h>

#include <set>

#include "common/mailbox/failure_codes.h"
#include "gauge/client/messages.h"

namespace gauge {
namespace {

TEST(Messages, EveryCodeTheHelperAnswersWithHasWordsInBothLanguages) {
  const ClientFailure unknown{ClientFailure::Kind::helperFailed, "no_such_code"};
  for (const mailbox::FailureCode& row : mailbox::kFailureCodes) {
    EXPECT_EQ(knownHelperCode(row.code), row.answered) << row.code;
    if (!row.answered) continue;
    const ClientFailure failure{ClientFailure::Kind::helperFailed, std::string(row.code)};
    for (Language language : {Language::english, Language::chinese}) {
      EXPECT_NE(failureMessage(failure, language), failureMessage(unknown, language)) << row.code;
      EXPECT_FALSE(shortReason(failure, language).empty()) << row.code;
    }
  }
}

TEST(Messages, EachCodeIsOneRow) {
  std::set<std::string_view> codes;
  for (const mailbox::FailureCode& row : mailbox::kFailureCodes) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    EXPECT_EQ(mailbox::findFailureCode(row.code), &row) << row.code;
  }
}

struct RemedyCase {
  const char* name;
  ClientFailure failure;
  mailbox::Remedy remedy;
};

const RemedyCase kRemedyCases[] = {
    {.name = "not_signed_in",
     .failure = {ClientFailure::Kind::helperFailed, "account_missing"},
     .remedy = mailbox::Remedy::signIn},
    {.name = "claude_moved",
     .failure = {ClientFailure::Kind::helperFailed, "binary_missing"},
     .remedy = mailbox::Remedy::reinstall},
    {.name = "no_limits",
     .failure = {ClientFailure::Kind::helperFailed, "limits_not_applicable"},
     .remedy = mailbox::Remedy::signIn},
    {.name = "timed_out",
     .failure = {ClientFailure::Kind::helperFailed, "timeout"},
     .remedy = mailbox::Remedy::wait},
    // A code the helper only logs, or one of no row, is waited out like any unknown answer.
    {.name = "log_only_code",
     .failure = {ClientFailure::Kind::helperFailed, "run_as_user"},
     .remedy = mailbox::Remedy::wait},
    {.name = "unknown_code",
     .failure = {ClientFailure::Kind::helperFailed, "no_such_code"},
     .remedy = mailbox::Remedy::wait},
    {.name = "no_answer",
     .failure = {ClientFailure::Kind::noAnswer, {}},
     .remedy = mailbox::Remedy::wait},
};

struct SupersedeCase {
  const char* name;
  ClientFailure failure;
  bool supersedes;
};

// Which failures take an earlier reading, account and all, off the screen.
const SupersedeCase kSupersedeCases[] = {
    {.name = "not_installed",
     .failure = {ClientFailure::Kind::notInstalled, {}},
     .supersedes = true},
    {.name = "not_signed_in",
     .failure = {ClientFailure::Kind::helperFailed, "account_missing"},
     .supersedes = true},
    {.name = "no_rate_limits",
     .failure = {ClientFailure::Kind::helperFailed, "limits_not_applicable"},
     .supersedes = true},
    {.name = "usage_refused_keeps_it",
     .failure = {ClientFailure::Kind::helperFailed, "usage_failed"},
     .supersedes = false},
    {.name = "timed_out_keeps_it",
     .failure = {ClientFailure::Kind::helperFailed, "timeout"},
     .supersedes = false},
    {.name = "no_answer_keeps_it",
     .failure = {ClientFailure::Kind::noAnswer, {}},
     .supersedes = false},
    {.name = "unknown_code_keeps_it",
     .failure = {ClientFailure::Kind::helperFailed, "no_such_code"},
     .supersedes = false},
};

TEST(Messages, OnlyAGoneInstallationOrAccountSupersedesTheReading) {
  for (const SupersedeCase& row : kSupersedeCases) {
    EXPECT_EQ(supersedesReading(row.failure), row.supersedes) << row.name;
  }
}

TEST(Messages, RemedyFollowsTheCodesRow) {
  for (const RemedyCase& row : kRemedyCases) {
    EXPECT_EQ(remedyOf(row.failure), row.remedy) << row.name;
  }
}

// The language part decides: zh gives Chinese with or without a region's encoding suffix, as
// zh_CN.UTF-8 and zh_TW show, while the plain C locale falls back to English.
TEST(Messages, ChineseExactlyWhenTheLocaleSaysSo) {
  EXPECT_EQ(languageOfLocale("zh_CN.UTF-8"), Language::chinese);
  EXPECT_EQ(languageOfLocale("zh_TW"), Language::chinese);
  EXPECT_EQ(languageOfLocale("en_US.UTF-8"), Language::english);
  EXPECT_EQ(languageOfLocale("C"), Language::english);
  EXPECT_EQ(languageOfLocale(""), Language::english);
}

}  // namespace
}  // namespace gauge
