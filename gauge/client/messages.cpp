#include "gauge/client/messages.h"

#include <cstdlib>

namespace gauge {

namespace {

using Text = mailbox::Words;

// The row of a code the helper answers with; absent for any other.
const mailbox::FailureCode* answeredRow(std::string_view code) {
  const mailbox::FailureCode* row = mailbox::findFailureCode(code);
  return row != nullptr && row->answered ? row : nullptr;
}

struct KindText {
  Text brief;
  Text message;
};

KindText kindText(ClientFailure::Kind kind) {
  using Kind = ClientFailure::Kind;
  switch (kind) {
    case Kind::helperFailed:
      return {{"helper failed", "助手出错"},
              {"The helper answered with a failure.", "助手答复失败。"}};
    case Kind::noAnswer:
      return {{"helper not running", "助手未运行"},
              {"No answer from the helper in time: it is not running. Open lumoGauge Helper to "
               "install or repair it.",
               "助手未及时答复：它没有运行。请打开 lumoGauge Helper 安装或修复它。"}};
    case Kind::notInstalled:
      return {{"helper not installed", "助手未安装"},
              {"The helper is not installed. Install it with lumoGauge Helper, or give its "
               "mailbox with --mailbox.",
               "助手未安装。请用 lumoGauge Helper 安装，或用 --mailbox 指定信箱。"}};
    case Kind::mailboxNotPrivate:
      return {{"mailbox not private", "信箱不是私有的"},
              {"The mailbox is not private: it, or a file in it, is a link, belongs to another "
               "user or can be written by others, so nothing in it is read. Remove what is not "
               "yours from it, or reinstall the helper with lumoGauge Helper.",
               "信箱不是私有的：信箱或其中的文件是链接、属于其他用户或可被他人写入，因此不读取其中"
               "的任何内容。请删除其中不属于你的文件，或用 lumoGauge Helper 重新安装助手。"}};
    case Kind::requestFailed:
      return {{"mailbox not writable", "信箱不可写"},
              {"The request could not be written into the mailbox.", "无法把请求写入信箱。"}};
    case Kind::invalidResponse:
      return {{"unreadable answer", "答复无法读取"},
              {"The helper's answer could not be read.", "无法读取助手的答复。"}};
    case Kind::noReading:
      return {
          {"no reading yet", "尚无读数"},
          {"No reading yet: run lumogauge to ask for one.", "尚无读数：请运行 lumogauge 获取。"}};
    case Kind::cancelled:
      // The helper's cancellation in the same words, as the user sees the same thing.
      return {mailbox::failureRow(mailbox::Failure::cancelled).brief, {"Cancelled.", "已取消。"}};
  }
  return {};
}

}  // namespace

Language languageOfLocale(std::string_view locale) {
  // A case-sensitive prefix test: "zh_CN.UTF-8" and "zh_TW" give Chinese; "C", "en_US.UTF-8" and
  // an empty name give English.
  return locale.starts_with("zh") ? Language::chinese : Language::english;
}

Language languageFromEnvironment() {
  // The order is the precedence POSIX gives these variables: LC_ALL overrides LC_MESSAGES, which
  // overrides LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty value decides, whatever it says: LC_ALL=C with LANG=zh_CN.UTF-8 gives
    // English. An empty variable counts as unset and lets the next one speak.
    if (value != nullptr && *value != '\0') return languageOfLocale(value);
  }
  return Language::english;
}

std::string shortReason(const ClientFailure& failure, Language language) {
  if (failure.kind == ClientFailure::Kind::helperFailed) {
    if (const auto* row = answeredRow(failure.code)) return std::string(row->brief.in(language));
  }
  return std::string(kindText(failure.kind).brief.in(language));
}

std::string failureMessage(const ClientFailure& failure, Language language) {
  if (failure.kind == ClientFailure::Kind::helperFailed) {
    if (const auto* row = answeredRow(failure.code)) return std::string(row->message.in(language));
  }
  return std::string(kindText(failure.kind).message.in(language));
}

bool knownHelperCode(std::string_view code) {
  return answeredRow(code) != nullptr;
}

bool supersedesReading(const ClientFailure& failure) {
  if (failure.kind == ClientFailure::Kind::notInstalled) return true;
  if (failure.kind != ClientFailure::Kind::helperFailed) return false;
  const auto* row = answeredRow(failure.code);
  return row != nullptr && mailbox::servesNoSubscription(row->failure);
}

mailbox::Remedy remedyOf(const ClientFailure& failure) {
  // Installing again makes the mailbox private (0700) once more.
  if (failure.kind == ClientFailure::Kind::mailboxNotPrivate) return mailbox::Remedy::reinstall;
  if (failure.kind != ClientFailure::Kind::helperFailed) return mailbox::Remedy::wait;
  const auto* row = answeredRow(failure.code);
  return row != nullptr ? row->remedy : mailbox::Remedy::wait;
}

}  // namespace gauge
