// Every code the helper can answer with has words in the client's table: the spellings are
// the helper's (header-only constants; the client library links nothing of the helper).

#include <gtest/gtest.h>

#include "gauge/client/messages.h"
#include "helper/probe/probe_failure.h"
#include "helper/runtime/helper_failure.h"

namespace gauge {
namespace {

namespace code = courier::code;
namespace reason = courier::reason;

// Kept by hand: a code added on the helper's side is checked only once it is listed here too. Both
// namespaces have a `cancelled`, and each is listed in its own right, so the test holds whether or
// not their spellings agree.
const std::string_view kAnswered[] = {
    code::requestExpired,
    code::helperBusy,
    code::cancelled,
    code::invalidResult,
    code::mailboxUnavailable,
    code::helperFailed,
    reason::invalidTimeout,
    reason::absolutePathsRequired,
    reason::binaryMissing,
    reason::profileMismatch,
    reason::profileDirectoryRequired,
    reason::configUnreadable,
    reason::configTooLarge,
    reason::accountMissing,
    reason::accountChanged,
    reason::launchFailed,
    reason::noResponse,
    reason::malformedResponse,
    reason::timeout,
    reason::readFailed,
    reason::stdoutLimit,
    reason::stdoutLineLimit,
    reason::stderrLimit,
    reason::unexpectedControlRequest,
    reason::initializeFailed,
    reason::protocolOrder,
    reason::usageFailed,
    reason::limitsNotApplicable,
    reason::limitsUnavailable,
    reason::invalidUsage,
    reason::cacheIdentityMissing,
    reason::cacheNotRefreshed,
    reason::cancelled,
};

TEST(Messages, EveryCodeTheHelperAnswersWithHasWordsInBothLanguages) {
  // Serves as the baseline: its message is what a code without an entry gets.
  const ClientFailure unknown{ClientFailure::Kind::helperFailed, "no_such_code"};
  for (std::string_view c : kAnswered) {
    EXPECT_TRUE(knownHelperCode(c)) << c;
    const ClientFailure failure{ClientFailure::Kind::helperFailed, std::string(c)};
    for (Language language : {Language::english, Language::chinese}) {
      // Compared within one language, so words missing from just one of the two tables are still
      // noticed. The code is streamed because the loop goes on after a failure and the output has
      // to name the entry.
      EXPECT_NE(failureMessage(failure, language), failureMessage(unknown, language)) << c;
      EXPECT_FALSE(shortReason(failure, language).empty()) << c;
    }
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
