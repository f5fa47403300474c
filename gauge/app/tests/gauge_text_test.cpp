// The words of the window and the tray: countdowns, ages, names, the choice of meters, and
// what each failure offers to do. The Chinese source texts (no translation loaded here).

#include <QCoreApplication>
#include <QTranslator>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gauge/app/gauge_localization.h"
#include "gauge/app/gauge_text.h"
#include "gauge/app/mailbox_uri.h"
#include "gauge/app/tests/fakes.h"
#include "tests/support/case_name.h"

namespace gaugetest {
namespace {

using gauge::FailureAction;
using gauge::Meter;
using gauge::MeterKind;

// One countdown row. An empty resetInMs stands for a reset time that could not be read, so the
// test leaves resetsAtMs unset.
struct ResetCase {
  const char* name;
  std::optional<double> resetInMs;
  const char* expected;
};

const ResetCase kResetCases[] = {
    {.name = "hours_and_minutes",
     .resetInMs = 2 * 60 * kMinuteMs + 13 * kMinuteMs,
     .expected = "2 小时 13 分钟后重置（08:15）"},
    // A part of a minute counts as a whole one: the countdown shows 1, not 0, until the time.
    {.name = "seconds_left_round_up", .resetInMs = 20'000, .expected = "1 分钟后重置（06:02）"},
    {.name = "days_show_date",
     .resetInMs = 3 * 24 * 60 * kMinuteMs + 4 * 60 * kMinuteMs,
     .expected = "3 天 4 小时后重置（3/4 10:02）"},
    {.name = "passed", .resetInMs = -kMinuteMs, .expected = "即将重置"},
    {.name = "before_1970_unknown", .resetInMs = -kNowMs - 1000, .expected = "重置时间：未知"},
    {.name = "beyond_a_year_unknown",
     .resetInMs = 400 * 24 * 60 * kMinuteMs,
     .expected = "重置时间：未知"},
    {.name = "unreadable_time_shown_as_written",
     .resetInMs = std::nullopt,
     .expected = "重置时间：soon"},
};

class ResetText : public testing::TestWithParam<ResetCase> {};

// The one row a reading of `meter` alone shows, in Chinese.
gauge::Row rowOf(const Meter& meter) {
  gauge::UsageReading alone;
  alone.completedAtMs = kNowMs;
  alone.windows = {meter};
  return gauge::presentReading(alone, kNowMs, gauge::Language::chinese).front();
}

TEST_P(ResetText, SaysWhenTheMeterResets) {
  const ResetCase& row = GetParam();
  Meter meter{.kind = MeterKind::fiveHour, .percent = 1, .resetsAt = "soon"};
  if (row.resetInMs) meter.resetsAtMs = kNowMs + *row.resetInMs;
  EXPECT_EQ(gauge::resetText(rowOf(meter), kNowMs).toStdString(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(All, ResetText, testing::ValuesIn(kResetCases), testsupport::CaseName());

// Ages round down while countdowns round up: 20 seconds reads as just now, and 3 minutes 59
// seconds as 3 minutes.
TEST(TakenText, SaysWhenAndHowLongAgo) {
  EXPECT_EQ(gauge::takenText(kNowMs - 20'000, kNowMs).toStdString(), "读取于 06:01（刚刚）");
  EXPECT_EQ(gauge::takenText(kNowMs - 3 * kMinuteMs - 59'000, kNowMs).toStdString(),
            "读取于 05:58（3 分钟前）");
  // 3/1 06:02 less 26 hours is 2/28 04:02, on an earlier day, so the text carries the date as
  // well.
  EXPECT_EQ(gauge::takenText(kNowMs - 26 * 60 * kMinuteMs, kNowMs).toStdString(),
            "读取于 2/28 04:02（1 天 2 小时前）");
  // The limit itself still counts as fresh: a reading exactly 10 minutes old is not stale, and one
  // millisecond more makes it so.
  gauge::UsageReading taken;
  taken.completedAtMs = kNowMs - 10 * kMinuteMs;
  EXPECT_FALSE(taken.isStale(kNowMs));
  taken.completedAtMs -= 1;
  EXPECT_TRUE(taken.isStale(kNowMs));
}

// The instants no reading should carry, and the two least that it may.
TEST(TakenText, ReadsAnInstantBefore1970OrAYearAheadAsUnknown) {
  for (double at : {std::nan(""), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), 1e20, -1e20, -1e300, -1.0,
                    kNowMs + 366 * 24 * 60 * kMinuteMs}) {
    EXPECT_EQ(gauge::takenText(at, kNowMs).toStdString(), "读取时间未知") << at;
  }
  for (double at : {-0.0, 1e-300}) {
    EXPECT_TRUE(gauge::takenText(at, kNowMs).startsWith("读取于 ")) << at;
  }
}

QStringList labelsOf(const gauge::UsageReading& shown) {
  QStringList labels;
  for (const gauge::Row& row : gauge::presentReading(shown, kNowMs, gauge::Language::chinese)) {
    labels << QString::fromStdString(row.label);
  }
  return labels;
}

TEST(DisplayedMeters, ShowsEachQuotaOnceWindowsFirst) {
  const QStringList labels = labelsOf(reading(0));
  // session and weekly_all repeat the two windows; the scoped Opus limit is new.
  EXPECT_EQ(labels, (QStringList{"5 小时", "7 天", "7 天 Opus"}));
}

TEST(DisplayedMeters, ALimitsOnlyDocumentShowsItsLimits) {
  gauge::UsageReading limitsOnly = reading(0);
  limitsOnly.windows.clear();
  EXPECT_EQ(labelsOf(limitsOnly), (QStringList{"5 小时", "7 天", "7 天 Opus"}));
}

TEST(Percent, RoundsHalfUpCapsAndLevelsAtFiftyAndEighty) {
  EXPECT_EQ(gauge::roundedPercent(37.5), 38);
  EXPECT_EQ(gauge::roundedPercent(37.49), 37);
  EXPECT_EQ(gauge::roundedPercent(150), 100);
  EXPECT_EQ(gauge::levelOf(49), gauge::Level::low);
  EXPECT_EQ(gauge::levelOf(50), gauge::Level::medium);
  EXPECT_EQ(gauge::levelOf(79), gauge::Level::medium);
  EXPECT_EQ(gauge::levelOf(80), gauge::Level::high);
}

TEST(Tooltip, ListsEveryMeterAndMarksAStaleReading) {
  EXPECT_EQ(
      gauge::tooltipText(reading(3 * kMinuteMs), kNowMs, gauge::Language::chinese).toStdString(),
      "lumoGauge\n"
      "5 小时：38%，2 小时 14 分钟后重置（08:15）\n"
      "7 天：12%，3 天 17 小时后重置（3/5 00:00）\n"
      "7 天 Opus：84%，3 天 17 小时后重置（3/5 00:00）");
  EXPECT_TRUE(gauge::tooltipText(reading(11 * kMinuteMs), kNowMs, gauge::Language::chinese)
                  .endsWith("\n读数已过期"));
}

struct FailureCase {
  const char* name;
  ClientFailure failure;
  FailureAction action;
  // Title and next step are matched by a fragment, so the wording around it can change without
  // breaking the row.
  const char* titleContains;
  const char* nextStepContains;
};

const FailureCase kFailureCases[] = {
    {.name = "helper_not_running",
     .failure = {ClientFailure::Kind::noAnswer},
     .action = FailureAction::openInstaller,
     .titleContains = "没有运行",
     .nextStepContains = "lumoGauge Helper"},
    {.name = "helper_not_installed",
     .failure = {ClientFailure::Kind::notInstalled},
     .action = FailureAction::openInstaller,
     .titleContains = "尚未安装",
     .nextStepContains = "lumoGauge Helper"},
    {.name = "mailbox_not_private",
     .failure = {ClientFailure::Kind::mailboxNotPrivate},
     .action = FailureAction::openInstaller,
     .titleContains = "信箱不是私有的",
     .nextStepContains = "lumoGauge Helper"},
    {.name = "not_signed_in",
     .failure = {ClientFailure::Kind::helperFailed, "account_missing"},
     .action = FailureAction::refresh,
     .titleContains = "未登录",
     .nextStepContains = "运行 claude 并登录"},
    {.name = "no_rate_limits",
     .failure = {ClientFailure::Kind::helperFailed, "limits_not_applicable"},
     .action = FailureAction::refresh,
     .titleContains = "无速率限制",
     .nextStepContains = "API 密钥"},
    {.name = "no_rate_limits_names_login",
     .failure = {ClientFailure::Kind::helperFailed, "limits_not_applicable"},
     .action = FailureAction::refresh,
     .titleContains = "无速率限制",
     .nextStepContains = "输入 /login，用 Claude 订阅账户登录"},
    {.name = "program_moved",
     .failure = {ClientFailure::Kind::helperFailed, "binary_missing"},
     .action = FailureAction::openInstaller,
     .titleContains = "claude",
     .nextStepContains = "lumoGauge Helper"},
    {.name = "network",
     .failure = {ClientFailure::Kind::helperFailed, "timeout"},
     .action = FailureAction::refresh,
     .titleContains = "超时",
     .nextStepContains = "网络"},
};

class FailureWords : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureWords, NameTheProblemAndTheNextStep) {
  const FailureCase& row = GetParam();
  const gauge::FailureText text = gauge::describeFailure(row.failure, gauge::Language::chinese);
  EXPECT_EQ(text.action, row.action);
  EXPECT_TRUE(text.title.contains(QString::fromUtf8(row.titleContains)))
      << text.title.toStdString();
  EXPECT_TRUE(text.nextStep.contains(QString::fromUtf8(row.nextStepContains)))
      << text.nextStep.toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, FailureWords, testing::ValuesIn(kFailureCases),
                         testsupport::CaseName());

TEST(FailureWords, FollowTheApplicationsLanguageForTheHelpersCodes) {
  QTranslator translator;
  ASSERT_TRUE(gauge::loadTranslation(translator, QLocale(QLocale::English)));
  QCoreApplication::installTranslator(&translator);
  const auto text = gauge::describeFailure({ClientFailure::Kind::helperFailed, "account_missing"},
                                           gauge::Language::english);
  EXPECT_EQ(text.title.toStdString(), "Not signed in");
  EXPECT_EQ(
      text.nextStep.toStdString(),
      "Claude Code is not signed in. Run claude in a terminal and sign in, then click “Refresh”.");
  const auto noLimits = gauge::describeFailure(
      {ClientFailure::Kind::helperFailed, "limits_not_applicable"}, gauge::Language::english);
  EXPECT_EQ(noLimits.nextStep.toStdString(),
            "This account has no rate limits: Claude Code is probably signed in with an API key, "
            "or not signed in. Run claude in a terminal, type /login and sign in with a Claude "
            "subscription account, then click “Refresh”.");
  QCoreApplication::removeTranslator(&translator);
}

struct UriCase {
  const char* name;
  const char* argument;
  std::optional<std::string> mailbox;
};

const UriCase kUriCases[] = {
    {.name = "file_uri",
     .argument = "file:///home/u/.local/share/lumoGauge/claude-refresh",
     .mailbox = "/home/u/.local/share/lumoGauge/claude-refresh"},
    {.name = "escaped_space", .argument = "file:///home/u/my%20box", .mailbox = "/home/u/my box"},
    {.name = "localhost", .argument = "file://localhost/m", .mailbox = "/m"},
    {.name = "standardized", .argument = "file:///a/./b/../c/", .mailbox = "/a/c"},
    {.name = "absolute_path", .argument = "/home/u/box", .mailbox = "/home/u/box"},
    {.name = "other_host_refused", .argument = "file://elsewhere/m", .mailbox = std::nullopt},
    {.name = "other_scheme_refused", .argument = "https://example.com/m", .mailbox = std::nullopt},
    {.name = "query_refused", .argument = "file:///m?x=1", .mailbox = std::nullopt},
    {.name = "relative_path_refused", .argument = "box", .mailbox = std::nullopt},
    {.name = "nul_refused", .argument = "file:///m%00x", .mailbox = std::nullopt},
    {.name = "empty_query_refused", .argument = "file:///m?", .mailbox = std::nullopt},
    {.name = "fragment_refused", .argument = "file:///m#top", .mailbox = std::nullopt},
    {.name = "empty_fragment_refused", .argument = "file:///m#", .mailbox = std::nullopt},
    {.name = "undecodable_bytes_refused", .argument = "file:///m/%FF%FE", .mailbox = std::nullopt},
    {.name = "escaped_utf8_kept", .argument = "file:///m/%C3%A9", .mailbox = "/m/é"},
    {.name = "mailto_refused", .argument = "mailto:u@example.com", .mailbox = std::nullopt},
    {.name = "empty_refused", .argument = "", .mailbox = std::nullopt},
    {.name = "relative_file_uri_refused", .argument = "file:box", .mailbox = std::nullopt},
};

class MailboxUri : public testing::TestWithParam<UriCase> {};

TEST_P(MailboxUri, NamesALocalDirectoryOrNothing) {
  EXPECT_EQ(gauge::mailboxFromArgument(QString::fromUtf8(GetParam().argument)), GetParam().mailbox);
}

INSTANTIATE_TEST_SUITE_P(All, MailboxUri, testing::ValuesIn(kUriCases), testsupport::CaseName());

TEST(MailboxUri, AtTheLimitTakenBeyondRefused) {
  const QString prefix = "file:///";
  const QString atLimit = prefix + QString(int(gauge::kMailboxArgumentLimit) - prefix.size(), 'm');
  EXPECT_TRUE(gauge::mailboxFromArgument(atLimit).has_value());
  EXPECT_FALSE(gauge::mailboxFromArgument(atLimit + "m").has_value());
}

struct HandOverCase {
  const char* name;
  QStringList uris;
  std::optional<std::string> mailbox;
};

const HandOverCase kHandOverCases[] = {
    {.name = "one_file_uri", .uris = {"file:///home/u/box"}, .mailbox = "/home/u/box"},
    {.name = "none_refused", .uris = {}, .mailbox = std::nullopt},
    {.name = "two_refused", .uris = {"file:///a", "file:///b"}, .mailbox = std::nullopt},
    {.name = "bare_path_refused", .uris = {"/home/u/box"}, .mailbox = std::nullopt},
    {.name = "http_refused", .uris = {"http://example.com/box"}, .mailbox = std::nullopt},
};

class MailboxHandOver : public testing::TestWithParam<HandOverCase> {};

TEST_P(MailboxHandOver, TakesExactlyOneFileUri) {
  auto mailbox = gauge::mailboxFromUris(GetParam().uris);
  EXPECT_EQ(mailbox ? std::optional(*mailbox) : std::nullopt, GetParam().mailbox);
  if (!mailbox) {
    EXPECT_FALSE(mailbox.error().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(All, MailboxHandOver, testing::ValuesIn(kHandOverCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace gaugetest
