#include "gauge/client/messages.h"

#include <array>
#include <cstdlib>

namespace gauge {

namespace {

struct Text {
  std::string_view english;
  std::string_view chinese;
  std::string_view pick(Language language) const {
    return language == Language::chinese ? chinese : english;
  }
};

struct CodeText {
  std::string_view code;
  Text brief;
  Text message;
};

// Every code the helper answers with: its own response codes, then the probe's reasons.
constexpr std::array kCodeTexts = {
    CodeText{"request_expired",
             {"request expired", "请求已过期"},
             {"The helper found the request too old or too far ahead; check the system clock.",
              "助手认为请求已过期或时间超前；请检查系统时钟。"}},
    CodeText{"helper_busy",
             {"helper busy", "助手繁忙"},
             {"The helper has taken too many requests lately; try again in two minutes.",
              "助手近来收到的请求过多；请两分钟后再试。"}},
    CodeText{"cancelled",
             {"cancelled", "已取消"},
             {"The reading was cancelled: another request replaced it or the helper stopped.",
              "读取已取消：另一个请求取代了它，或助手已停止。"}},
    CodeText{"invalid_result",
             {"unusable answer", "答复不可用"},
             {"The official claude program's answer could not be used.",
              "官方 claude 程序的答复无法使用。"}},
    CodeText{
        "mailbox_unavailable",
        {"mailbox unavailable", "信箱不可用"},
        {"The helper could not write its answer into the mailbox.", "助手无法把答复写入信箱。"}},
    CodeText{"helper_failed",
             {"helper failed", "助手出错"},
             {"The helper failed unexpectedly; its events.log tells more.",
              "助手意外出错；详情见其 events.log。"}},
    CodeText{"invalid_timeout",
             {"helper misconfigured", "助手配置有误"},
             {"The helper's installation is inconsistent; reinstall it with lumoGauge Helper.",
              "助手的安装不一致；请用 lumoGauge Helper 重新安装。"}},
    CodeText{"absolute_paths_required",
             {"helper misconfigured", "助手配置有误"},
             {"The helper's installation is inconsistent; reinstall it with lumoGauge Helper.",
              "助手的安装不一致；请用 lumoGauge Helper 重新安装。"}},
    CodeText{
        "binary_missing",
        {"claude not found", "找不到 claude"},
        {"The official claude program is no longer where it was when the helper was installed; "
         "reinstall the helper with lumoGauge Helper.",
         "官方 claude 程序已不在安装助手时的位置；请用 lumoGauge Helper 重新安装助手。"}},
    CodeText{"profile_mismatch",
             {"helper misconfigured", "助手配置有误"},
             {"The helper's installation is inconsistent; reinstall it with lumoGauge Helper.",
              "助手的安装不一致；请用 lumoGauge Helper 重新安装。"}},
    CodeText{"profile_directory_required",
             {"helper misconfigured", "助手配置有误"},
             {"The helper's installation is inconsistent; reinstall it with lumoGauge Helper.",
              "助手的安装不一致；请用 lumoGauge Helper 重新安装。"}},
    CodeText{"config_unreadable",
             {"config unreadable", "配置无法读取"},
             {"Claude Code's configuration file .claude.json could not be read.",
              "无法读取 Claude Code 的配置文件 .claude.json。"}},
    CodeText{"config_too_large",
             {"config too large", "配置文件过大"},
             {"Claude Code's configuration file .claude.json is larger than 16 MiB.",
              "Claude Code 的配置文件 .claude.json 超过 16 MiB。"}},
    CodeText{"account_missing",
             {"not signed in", "未登录"},
             {"Not signed in: run claude and sign in.", "未登录：请运行 claude 并登录。"}},
    CodeText{"account_changed",
             {"account changed", "账户已变更"},
             {"The signed-in account changed during the reading; try again.",
              "读取期间登录的账户发生了变化；请重试。"}},
    CodeText{"launch_failed",
             {"claude did not start", "claude 无法启动"},
             {"The official claude program could not be started.", "官方 claude 程序无法启动。"}},
    CodeText{"no_response",
             {"no answer from claude", "claude 未答复"},
             {"The official claude program ended without answering; update Claude Code.",
              "官方 claude 程序未答复就结束了；请更新 Claude Code。"}},
    CodeText{"malformed_response",
             {"claude answered oddly", "claude 答复异常"},
             {"The official claude program answered in an unexpected form; update Claude Code.",
              "官方 claude 程序的答复格式不符；请更新 Claude Code。"}},
    CodeText{"timeout",
             {"claude timed out", "claude 超时"},
             {"The official claude program did not answer in time; check the network and proxy.",
              "官方 claude 程序未及时答复；请检查网络和代理。"}},
    CodeText{"read_failed",
             {"claude unreadable", "无法读取 claude 输出"},
             {"The official claude program's output could not be read.",
              "无法读取官方 claude 程序的输出。"}},
    CodeText{"stdout_limit",
             {"claude answered oddly", "claude 答复异常"},
             {"The official claude program wrote far more than expected; update Claude Code.",
              "官方 claude 程序输出远超预期；请更新 Claude Code。"}},
    CodeText{"stdout_line_limit",
             {"claude answered oddly", "claude 答复异常"},
             {"The official claude program wrote far more than expected; update Claude Code.",
              "官方 claude 程序输出远超预期；请更新 Claude Code。"}},
    CodeText{"stderr_limit",
             {"claude reported errors", "claude 报告错误"},
             {"The official claude program wrote too many errors; run claude to see them.",
              "官方 claude 程序输出了过多错误；请运行 claude 查看。"}},
    CodeText{"unexpected_control_request",
             {"claude answered oddly", "claude 答复异常"},
             {"The official claude program asked the helper something unexpected; update Claude "
              "Code.",
              "官方 claude 程序向助手发出了意外的请求；请更新 Claude Code。"}},
    CodeText{"initialize_failed",
             {"claude refused", "claude 拒绝了请求"},
             {"The official claude program refused to start its session; run claude to check it.",
              "官方 claude 程序拒绝开始会话；请运行 claude 检查。"}},
    CodeText{"protocol_order",
             {"claude answered oddly", "claude 答复异常"},
             {"The official claude program answered out of order; update Claude Code.",
              "官方 claude 程序的答复顺序不对；请更新 Claude Code。"}},
    CodeText{"usage_failed",
             {"usage refused", "用量请求被拒绝"},
             {"The official claude program refused the usage request; run claude and make sure "
              "you are signed in.",
              "官方 claude 程序拒绝了用量请求；请运行 claude 并确认已登录。"}},
    CodeText{"limits_not_applicable",
             {"no rate limits", "无速率限制"},
             {"This account has no rate limits.", "此账户没有速率限制。"}},
    CodeText{"limits_unavailable",
             {"no limits reported", "未报告限额"},
             {"The service reported no rate-limit information for this account.",
              "服务未报告此账户的速率限制信息。"}},
    CodeText{"invalid_usage",
             {"unusable answer", "答复不可用"},
             {"The usage the official claude program reported could not be used.",
              "官方 claude 程序报告的用量无法使用。"}},
    CodeText{"cache_identity_missing",
             {"reading unconfirmed", "读数未确认"},
             {"The official claude program did not confirm the reading; try again.",
              "官方 claude 程序未确认读数；请重试。"}},
    CodeText{"cache_not_refreshed",
             {"reading unconfirmed", "读数未确认"},
             {"The official claude program did not confirm the reading; try again.",
              "官方 claude 程序未确认读数；请重试。"}},
};

const CodeText* codeText(std::string_view code) {
  for (const CodeText& text : kCodeTexts) {
    if (text.code == code) return &text;
  }
  return nullptr;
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
    case Kind::mailboxMissing:
      return {{"helper not installed", "助手未安装"},
              {"The helper is not installed: no mailbox. Install it with lumoGauge Helper, or "
               "give its mailbox with --mailbox.",
               "助手未安装：没有信箱。请用 lumoGauge Helper 安装，或用 --mailbox 指定信箱。"}};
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
      return {{"cancelled", "已取消"}, {"Cancelled.", "已取消。"}};
  }
  return {};
}

}  // namespace

Language languageOfLocale(std::string_view locale) {
  return locale.starts_with("zh") ? Language::chinese : Language::english;
}

Language languageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return languageOfLocale(value);
  }
  return Language::english;
}

std::string shortReason(const ClientFailure& failure, Language language) {
  if (failure.kind == ClientFailure::Kind::helperFailed) {
    if (const CodeText* text = codeText(failure.code))
      return std::string(text->brief.pick(language));
  }
  return std::string(kindText(failure.kind).brief.pick(language));
}

std::string failureMessage(const ClientFailure& failure, Language language) {
  if (failure.kind == ClientFailure::Kind::helperFailed) {
    if (const CodeText* text = codeText(failure.code)) {
      return std::string(text->message.pick(language));
    }
  }
  return std::string(kindText(failure.kind).message.pick(language));
}

bool knownHelperCode(std::string_view code) {
  return codeText(code) != nullptr;
}

}  // namespace gauge
