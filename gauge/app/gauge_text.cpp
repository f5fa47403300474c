#include "gauge/app/gauge_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include "common/integer_conversion.h"

namespace gauge {
namespace {

constexpr double kMinuteMs = 60 * 1000;

// The callers pass instants isKnownInstant accepts, which a whole number always holds.
QDateTime instant(double ms) {
  return QDateTime::fromMSecsSinceEpoch(common::truncatedInteger(ms).value_or(0));
}

QString clockTime(double ms, double nowMs) {
  const QDateTime time = instant(ms);
  const QDateTime now = instant(nowMs);
  if (time.date() == now.date()) return time.toString("HH:mm");
  return time.toString("M/d HH:mm");
}

/// "3 天 4 小时", "2 小时 13 分钟", "5 分钟": the two largest units of whole minutes, for the
/// reading's age.
QString duration(long long minutes) {
  // 4573 minutes give 3 days, 76 % 24 = 4 hours and a rest of 13, shown as 3 days 4 hours; the 13
  // minutes are dropped.
  const long long days = minutes / (24 * 60);
  const long long hours = (minutes / 60) % 24;
  const long long rest = minutes % 60;
  if (days > 0)
    return QCoreApplication::translate("lumoGauge", "%1 天 %2 小时").arg(days).arg(hours);
  if (hours > 0)
    return QCoreApplication::translate("lumoGauge", "%1 小时 %2 分钟").arg(hours).arg(rest);
  // Below one hour the rest is the whole duration, and zero minutes is possible here.
  return QCoreApplication::translate("lumoGauge", "%1 分钟").arg(rest);
}

QString capitalized(const std::string& text) {
  QString words = QString::fromStdString(text);
  // Indexing an empty string is not allowed, hence the test.
  if (!words.isEmpty()) words[0] = words[0].toUpper();
  return words;
}

}  // namespace

QString resetText(const Row& row, double nowMs) {
  if (!row.resetsAtMs)
    return QCoreApplication::translate("lumoGauge", "重置时间：%1")
        .arg(QString::fromStdString(row.resetsAt));
  const QString countdown = QString::fromStdString(row.countdown);
  if (row.due) return countdown;
  return QCoreApplication::translate("lumoGauge", "%1重置（%2）")
      .arg(countdown, clockTime(*row.resetsAtMs, nowMs));
}

QString takenText(double completedAtMs, double nowMs) {
  if (!isKnownInstant(completedAtMs, nowMs)) {
    return QCoreApplication::translate("lumoGauge", "读取时间未知");
  }
  const double age = nowMs - completedAtMs;
  const QString ago =
      age < kMinuteMs ? QCoreApplication::translate("lumoGauge", "刚刚")
                      : QCoreApplication::translate("lumoGauge", "%1前")
                            .arg(duration(common::truncatedInteger(age / kMinuteMs).value_or(0)));
  return QCoreApplication::translate("lumoGauge", "读取于 %1（%2）")
      .arg(clockTime(completedAtMs, nowMs), ago);
}

QString accountText(const UsageReading& reading) {
  // The account's UUID stands in when the reading has no e-mail address.
  return QString::fromStdString(reading.emailAddress.value_or(reading.accountUuid));
}

QString tooltipText(const UsageReading& reading, double nowMs, Language language) {
  return tooltipText(reading, presentReading(reading, nowMs, language), nowMs);
}

QString tooltipText(const UsageReading& reading, const std::vector<Row>& rows, double nowMs) {
  QStringList lines{QStringLiteral("lumoGauge")};
  for (const Row& row : rows) {
    lines << QCoreApplication::translate("lumoGauge", "%1：%2%，%3")
                 .arg(QString::fromStdString(row.label))
                 .arg(row.percent)
                 .arg(resetText(row, nowMs));
    if (!row.forecast.empty()) lines << "  " + QString::fromStdString(row.forecast);
  }
  if (reading.isStale(nowMs)) lines << QCoreApplication::translate("lumoGauge", "读数已过期");
  return lines.join('\n');
}

FailureText describeFailure(const ClientFailure& failure, Language language) {
  using Kind = ClientFailure::Kind;
  // The conditions the application itself sees are worded for its window and its button.
  switch (failure.kind) {
    case Kind::noAnswer:
      return {
          QCoreApplication::translate("lumoGauge", "刷新助手没有运行"),
          QCoreApplication::translate(
              "lumoGauge", "刷新助手没有及时回答。请打开 lumoGauge Helper 安装或修复刷新助手。"),
          FailureAction::openInstaller};
    case Kind::notInstalled:
      return {QCoreApplication::translate("lumoGauge", "刷新助手尚未安装"),
              QCoreApplication::translate(
                  "lumoGauge", "请打开 lumoGauge Helper 安装刷新助手，安装后它会自动返回这里。"),
              FailureAction::openInstaller};
    case Kind::noReading:
      return {QCoreApplication::translate("lumoGauge", "还没有读数"),
              QCoreApplication::translate("lumoGauge", "点击“刷新”读取额度。"),
              FailureAction::refresh};
    default:
      break;
  }
  const QString title = capitalized(shortReason(failure, language));
  const mailbox::Remedy remedy = remedyOf(failure);
  // Signing in happens in a terminal; the window has its own refresh button to name.
  if (failure.code == mailbox::codeOf(mailbox::Failure::accountMissing)) {
    return {title,
            QCoreApplication::translate(
                "lumoGauge", "Claude Code 尚未登录。请在终端运行 claude 并登录，然后点击“刷新”。"),
            FailureAction::refresh};
  }
  if (failure.code == mailbox::codeOf(mailbox::Failure::limitsNotApplicable)) {
    return {title,
            QCoreApplication::translate(
                "lumoGauge",
                "此账户没有速率限制：Claude Code 可能用 API 密钥登录，或尚未登录。请在终端"
                "运行 claude 并输入 /login，用 Claude 订阅账户登录，然后点击“刷新”。"),
            FailureAction::refresh};
  }
  const FailureAction action = remedy == mailbox::Remedy::reinstall ? FailureAction::openInstaller
                               : remedy == mailbox::Remedy::nothing ? FailureAction::none
                                                                    : FailureAction::refresh;
  return {title, QString::fromStdString(failureMessage(failure, language)), action};
}

}  // namespace gauge
