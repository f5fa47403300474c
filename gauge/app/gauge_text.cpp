/*
 * Turns readings and failures into the words the window and tray show. The functions keep no
 * state, and those that need the time take it as nowMs, so one caller can use the same moment
 * throughout. displayedMeters decides which meters appear, using meterLabel to spot duplicates,
 * and tooltipText builds on it. describeFailure adds to each text the action to offer.
 */
#include "gauge/app/gauge_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace gauge {
namespace {

constexpr double kMinuteMs = 60 * 1000;

QString clockTime(double ms, double nowMs) {
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms));
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nowMs));
  // Days are compared in local time, so a time shortly after midnight carries its date even when
  // it is only minutes away.
  if (time.date() == now.date()) return time.toString("HH:mm");
  return time.toString("M/d HH:mm");
}

/// "3 天 4 小时", "2 小时 13 分钟", "5 分钟": the two largest units of whole minutes.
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

// Codes whose remedy is the installer: the helper's installation no longer fits the machine.
constexpr std::array<std::string_view, 5> kInstallerCodes = {
    "binary_missing", "invalid_timeout", "absolute_paths_required", "profile_mismatch",
    "profile_directory_required"};

QString capitalized(const std::string& text) {
  QString words = QString::fromStdString(text);
  // Indexing an empty string is not allowed, hence the test.
  if (!words.isEmpty()) words[0] = words[0].toUpper();
  return words;
}

}  // namespace

// Kinds that share a label count as the same meter in displayedMeters, so giving two kinds one
// text also hides one of them when both are present.
QString meterLabel(const Meter& meter) {
  switch (meter.kind) {
    case MeterKind::fiveHour:
    case MeterKind::session:
      return QCoreApplication::translate("lumoGauge", "5 小时");
    case MeterKind::sevenDay:
    case MeterKind::weeklyAll:
      return QCoreApplication::translate("lumoGauge", "7 天");
    case MeterKind::sevenDayOpus:
      return QCoreApplication::translate("lumoGauge", "7 天 Opus");
    case MeterKind::sevenDaySonnet:
      return QCoreApplication::translate("lumoGauge", "7 天 Sonnet");
    case MeterKind::sevenDayOauthApps:
      return QCoreApplication::translate("lumoGauge", "7 天（应用）");
    case MeterKind::weeklyScoped:
      return QCoreApplication::translate("lumoGauge", "7 天 %1")
          .arg(QString::fromStdString(meter.modelName.value_or("")));
  }
  // Reached only by a kind without a case above; it then shows its key untranslated.
  return QString::fromUtf8(meterKey(meter.kind));
}

std::vector<Meter> displayedMeters(const UsageReading& reading) {
  std::vector<Meter> shown;
  QStringList labels;
  // Windows come before limits, so when both hold a 7-day meter the one from windows is kept and
  // the other is skipped. This order also decides which meter is first for the tray.
  for (const auto* group : {&reading.windows, &reading.limits}) {
    for (const Meter& meter : *group) {
      const QString label = meterLabel(meter);
      if (labels.contains(label)) continue;
      labels << label;
      shown.push_back(meter);
    }
  }
  return shown;
}

QString level(double percent) {
  // Each bound belongs to the higher level: 49.9 is low, 50 is medium and 80 is high. The
  // percentage is compared unrounded.
  if (percent < 50) return "low";
  if (percent < 80) return "medium";
  return "high";
}

QString resetText(const Meter& meter, double nowMs) {
  // Without a time in milliseconds no countdown is possible, so the reset text is shown as it was
  // received.
  if (!meter.resetsAtMs)
    return QCoreApplication::translate("lumoGauge", "重置时间：%1")
        .arg(QString::fromStdString(meter.resetsAt));
  if (*meter.resetsAtMs <= nowMs) return QCoreApplication::translate("lumoGauge", "即将重置");
  // Rounded up, so that a countdown never shows zero before the time.
  const auto minutes = static_cast<long long>(std::ceil((*meter.resetsAtMs - nowMs) / kMinuteMs));
  // With 61 seconds left, 61000 / 60000 is rounded up to 2 minutes. The two-argument arg() fills
  // both places in one pass, so inserted text is not searched for place markers.
  return QCoreApplication::translate("lumoGauge", "%1后重置（%2）")
      .arg(duration(minutes), clockTime(*meter.resetsAtMs, nowMs));
}

QString takenText(double completedAtMs, double nowMs) {
  // Whole minutes are rounded down here, unlike in resetText: 119 seconds count as 1 minute. A
  // completion time ahead of the clock gives a negative age and reads as just now.
  const double age = nowMs - completedAtMs;
  const QString ago = age < kMinuteMs ? QCoreApplication::translate("lumoGauge", "刚刚")
                                      : QCoreApplication::translate("lumoGauge", "%1前")
                                            .arg(duration(static_cast<long long>(age / kMinuteMs)));
  return QCoreApplication::translate("lumoGauge", "读取于 %1（%2）")
      .arg(clockTime(completedAtMs, nowMs), ago);
}

QString accountText(const UsageReading& reading) {
  // The account's UUID stands in when the reading has no e-mail address.
  return QString::fromStdString(reading.emailAddress.value_or(reading.accountUuid));
}

QString tooltipText(const UsageReading& reading, double nowMs) {
  QStringList lines{QStringLiteral("lumoGauge")};
  for (const Meter& meter : displayedMeters(reading)) {
    lines << QCoreApplication::translate("lumoGauge", "%1：%2%，%3")
                 .arg(meterLabel(meter))
                 .arg(roundedPercent(meter.percent))
                 .arg(resetText(meter, nowMs));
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
    case Kind::mailboxMissing:
      return {QCoreApplication::translate("lumoGauge", "刷新助手尚未安装"),
              QCoreApplication::translate(
                  "lumoGauge", "请打开 lumoGauge Helper 安装刷新助手，安装后它会自动返回这里。"),
              FailureAction::openInstaller};
    // GaugeModel::show() does not store this kind as a failure, so the model's own failure texts
    // never come from this case.
    case Kind::noReading:
      return {QCoreApplication::translate("lumoGauge", "还没有读数"),
              QCoreApplication::translate("lumoGauge", "点击“刷新”读取额度。"),
              FailureAction::refresh};
    // The other kinds take their wording from shortReason and failureMessage below.
    default:
      break;
  }
  const QString title = capitalized(shortReason(failure, language));
  if (failure.code == "account_missing") {
    // The window has its own refresh button to name.
    return {title,
            QCoreApplication::translate(
                "lumoGauge", "Claude Code 尚未登录。请在终端运行 claude 并登录，然后点击“刷新”。"),
            FailureAction::refresh};
  }
  // Trying again is the default remedy. The code limits_not_applicable offers no action, and a
  // code in kInstallerCodes offers the installer; the two tests cannot both match, so their order
  // does not matter.
  FailureAction action = FailureAction::refresh;
  if (failure.code == "limits_not_applicable") action = FailureAction::none;
  if (std::find(kInstallerCodes.begin(), kInstallerCodes.end(), failure.code) !=
      kInstallerCodes.end()) {
    action = FailureAction::openInstaller;
  }
  return {title, QString::fromStdString(failureMessage(failure, language)), action};
}

}  // namespace gauge
