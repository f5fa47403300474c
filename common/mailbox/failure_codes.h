#pragma once
// Every failure code of the system, one row each: the helper's own (its exit and event-log
// codes and the response codes), then the probe's reasons. A code travels unchanged into a
// response's errorCode, so these spellings are part of the mailbox format; the helper names
// them through its `code::` and `reason::` constants and the clients word them from here.

#include <array>
#include <cstddef>
#include <string_view>

#include "common/mailbox/words.h"

namespace mailbox {

enum class Failure {
  invalidArguments,
  runAsUser,
  helperAlreadyRunning,
  mailboxUnavailable,
  stateUnavailable,
  invalidRequest,
  cancelled,
  invalidResult,
  invalidInstallEnvironment,
  invalidProxyConfiguration,
  requestExpired,
  helperBusy,
  helperFailed,
  duplicateRequest,
  invalidTimeout,
  absolutePathsRequired,
  binaryMissing,
  profileMismatch,
  profileDirectoryRequired,
  configUnreadable,
  configTooLarge,
  accountMissing,
  accountChanged,
  launchFailed,
  noResponse,
  malformedResponse,
  timeout,
  readFailed,
  stdoutLimit,
  stdoutLineLimit,
  stderrLimit,
  unexpectedControlRequest,
  initializeFailed,
  protocolOrder,
  usageFailed,
  limitsNotApplicable,
  limitsUnavailable,
  invalidUsage,
  cacheIdentityMissing,
  cacheNotRefreshed,
};

/// What the user can do about a failure.
enum class Remedy {
  signIn,     // sign in to Claude Code (with a subscription account), then ask again
  reinstall,  // the helper's installation no longer fits the machine: run the installer
  wait,       // ask again later (perhaps after updating Claude Code or checking the network)
  nothing,    // nothing to do: another helper serves, or the request was already taken
};

struct FailureCode {
  Failure failure;
  std::string_view code;
  Remedy remedy;
  bool answered;  // may stand in a response's errorCode; the others stay in the helper's log
  Words brief;    // a few words: "not signed in"
  Words message;  // what happened and what to do, without the code
};

namespace detail {
inline constexpr Words kMisconfigured = {"helper misconfigured", "助手配置有误"};
inline constexpr Words kReinstall = {
    "The helper's installation is inconsistent; reinstall it with lumoGauge Helper.",
    "助手的安装不一致；请用 lumoGauge Helper 重新安装。"};
inline constexpr Words kOdd = {"claude answered oddly", "claude 答复异常"};
inline constexpr Words kTooMuch = {
    "The official claude program wrote far more than expected; update Claude Code.",
    "官方 claude 程序输出远超预期；请更新 Claude Code。"};
inline constexpr Words kUnconfirmed = {"reading unconfirmed", "读数未确认"};
inline constexpr Words kNotConfirmed = {
    "The official claude program did not confirm the reading; try again.",
    "官方 claude 程序未确认读数；请重试。"};
}  // namespace detail

inline constexpr std::array kFailureCodes = {
    FailureCode{Failure::invalidArguments, "invalid_arguments", Remedy::reinstall, false,
                detail::kMisconfigured, detail::kReinstall},
    FailureCode{Failure::runAsUser,
                "run_as_user",
                Remedy::reinstall,
                false,
                detail::kMisconfigured,
                {"The helper refuses to run as root.", "助手拒绝以 root 身份运行。"}},
    FailureCode{Failure::helperAlreadyRunning,
                "helper_already_running",
                Remedy::nothing,
                false,
                {"helper already running", "助手已在运行"},
                {"Another helper already serves this mailbox.", "另一个助手已在服务此信箱。"}},
    FailureCode{
        Failure::mailboxUnavailable,
        "mailbox_unavailable",
        Remedy::wait,
        true,
        {"mailbox unavailable", "信箱不可用"},
        {"The helper could not write its answer into the mailbox.", "助手无法把答复写入信箱。"}},
    FailureCode{
        Failure::stateUnavailable,
        "state_unavailable",
        Remedy::wait,
        false,
        {"helper state unreadable", "助手状态无法读取"},
        {"The helper could not read or write its state.json.", "助手无法读写其 state.json。"}},
    FailureCode{Failure::invalidRequest,
                "invalid_request",
                Remedy::wait,
                false,
                {"request refused", "请求被拒绝"},
                {"The helper refused a request that does not follow the format.",
                 "助手拒绝了格式不符的请求。"}},
    FailureCode{Failure::cancelled,
                "cancelled",
                Remedy::wait,
                true,
                {"cancelled", "已取消"},
                {"The reading was cancelled: another request replaced it or the helper stopped.",
                 "读取已取消：另一个请求取代了它，或助手已停止。"}},
    FailureCode{Failure::invalidResult,
                "invalid_result",
                Remedy::wait,
                true,
                {"unusable answer", "答复不可用"},
                {"The official claude program's answer could not be used.",
                 "官方 claude 程序的答复无法使用。"}},
    FailureCode{Failure::invalidInstallEnvironment, "invalid_install_environment",
                Remedy::reinstall, false, detail::kMisconfigured, detail::kReinstall},
    FailureCode{Failure::invalidProxyConfiguration, "invalid_proxy_configuration",
                Remedy::reinstall, false, detail::kMisconfigured, detail::kReinstall},
    FailureCode{Failure::requestExpired,
                "request_expired",
                Remedy::wait,
                true,
                {"request expired", "请求已过期"},
                {"The helper found the request too old or too far ahead; check the system clock.",
                 "助手认为请求已过期或时间超前；请检查系统时钟。"}},
    FailureCode{Failure::helperBusy,
                "helper_busy",
                Remedy::wait,
                true,
                {"helper busy", "助手繁忙"},
                {"The helper has taken too many requests lately; try again in two minutes.",
                 "助手近来收到的请求过多；请两分钟后再试。"}},
    FailureCode{Failure::helperFailed,
                "helper_failed",
                Remedy::wait,
                true,
                {"helper failed", "助手出错"},
                {"The helper failed unexpectedly; its events.log tells more.",
                 "助手意外出错；详情见其 events.log。"}},
    FailureCode{Failure::duplicateRequest,
                "duplicate_request",
                Remedy::nothing,
                false,
                {"request already taken", "请求已被处理"},
                {"The helper had already taken this request.", "助手已处理过此请求。"}},
    FailureCode{Failure::invalidTimeout, "invalid_timeout", Remedy::reinstall, true,
                detail::kMisconfigured, detail::kReinstall},
    FailureCode{Failure::absolutePathsRequired, "absolute_paths_required", Remedy::reinstall, true,
                detail::kMisconfigured, detail::kReinstall},
    FailureCode{
        Failure::binaryMissing,
        "binary_missing",
        Remedy::reinstall,
        true,
        {"claude not found", "找不到 claude"},
        {"The official claude program is no longer where it was when the helper was installed; "
         "reinstall the helper with lumoGauge Helper.",
         "官方 claude 程序已不在安装助手时的位置；请用 lumoGauge Helper 重新安装助手。"}},
    FailureCode{Failure::profileMismatch, "profile_mismatch", Remedy::reinstall, true,
                detail::kMisconfigured, detail::kReinstall},
    FailureCode{Failure::profileDirectoryRequired, "profile_directory_required", Remedy::reinstall,
                true, detail::kMisconfigured, detail::kReinstall},
    FailureCode{Failure::configUnreadable,
                "config_unreadable",
                Remedy::wait,
                true,
                {"config unreadable", "配置无法读取"},
                {"Claude Code's configuration file .claude.json could not be read.",
                 "无法读取 Claude Code 的配置文件 .claude.json。"}},
    FailureCode{Failure::configTooLarge,
                "config_too_large",
                Remedy::wait,
                true,
                {"config too large", "配置文件过大"},
                {"Claude Code's configuration file .claude.json is larger than 16 MiB.",
                 "Claude Code 的配置文件 .claude.json 超过 16 MiB。"}},
    FailureCode{Failure::accountMissing,
                "account_missing",
                Remedy::signIn,
                true,
                {"not signed in", "未登录"},
                {"Not signed in: run claude and sign in.", "未登录：请运行 claude 并登录。"}},
    FailureCode{Failure::accountChanged,
                "account_changed",
                Remedy::wait,
                true,
                {"account changed", "账户已变更"},
                {"The signed-in account changed during the reading; try again.",
                 "读取期间登录的账户发生了变化；请重试。"}},
    FailureCode{
        Failure::launchFailed,
        "launch_failed",
        Remedy::wait,
        true,
        {"claude did not start", "claude 无法启动"},
        {"The official claude program could not be started.", "官方 claude 程序无法启动。"}},
    FailureCode{Failure::noResponse,
                "no_response",
                Remedy::wait,
                true,
                {"no answer from claude", "claude 未答复"},
                {"The official claude program ended without answering; update Claude Code.",
                 "官方 claude 程序未答复就结束了；请更新 Claude Code。"}},
    FailureCode{Failure::malformedResponse,
                "malformed_response",
                Remedy::wait,
                true,
                detail::kOdd,
                {"The official claude program answered in an unexpected form; update Claude Code.",
                 "官方 claude 程序的答复格式不符；请更新 Claude Code。"}},
    FailureCode{Failure::timeout,
                "timeout",
                Remedy::wait,
                true,
                {"claude timed out", "claude 超时"},
                {"The official claude program did not answer in time; check the network and proxy.",
                 "官方 claude 程序未及时答复；请检查网络和代理。"}},
    FailureCode{Failure::readFailed,
                "read_failed",
                Remedy::wait,
                true,
                {"claude unreadable", "无法读取 claude 输出"},
                {"The official claude program's output could not be read.",
                 "无法读取官方 claude 程序的输出。"}},
    FailureCode{Failure::stdoutLimit, "stdout_limit", Remedy::wait, true, detail::kOdd,
                detail::kTooMuch},
    FailureCode{Failure::stdoutLineLimit, "stdout_line_limit", Remedy::wait, true, detail::kOdd,
                detail::kTooMuch},
    FailureCode{Failure::stderrLimit,
                "stderr_limit",
                Remedy::wait,
                true,
                {"claude reported errors", "claude 报告错误"},
                {"The official claude program wrote too many errors; run claude to see them.",
                 "官方 claude 程序输出了过多错误；请运行 claude 查看。"}},
    FailureCode{Failure::unexpectedControlRequest,
                "unexpected_control_request",
                Remedy::wait,
                true,
                detail::kOdd,
                {"The official claude program asked the helper something unexpected; update "
                 "Claude Code.",
                 "官方 claude 程序向助手发出了意外的请求；请更新 Claude Code。"}},
    FailureCode{
        Failure::initializeFailed,
        "initialize_failed",
        Remedy::wait,
        true,
        {"claude refused", "claude 拒绝了请求"},
        {"The official claude program refused to start its session; run claude to check it.",
         "官方 claude 程序拒绝开始会话；请运行 claude 检查。"}},
    FailureCode{Failure::protocolOrder,
                "protocol_order",
                Remedy::wait,
                true,
                detail::kOdd,
                {"The official claude program answered out of order; update Claude Code.",
                 "官方 claude 程序的答复顺序不对；请更新 Claude Code。"}},
    FailureCode{Failure::usageFailed,
                "usage_failed",
                Remedy::signIn,
                true,
                {"usage refused", "用量请求被拒绝"},
                {"The official claude program refused the usage request; run claude and make "
                 "sure you are signed in.",
                 "官方 claude 程序拒绝了用量请求；请运行 claude 并确认已登录。"}},
    FailureCode{Failure::limitsNotApplicable,
                "limits_not_applicable",
                Remedy::signIn,
                true,
                {"no rate limits", "无速率限制"},
                {"This account has no rate limits: claude is probably signed in with an API key, "
                 "or not signed in. Run claude, type /login and sign in with a Claude "
                 "subscription account.",
                 "此账户没有速率限制：claude 可能是用 API 密钥登录的，或者尚未登录。请运行 "
                 "claude，输入 /login 并用 Claude 订阅账户登录。"}},
    FailureCode{Failure::limitsUnavailable,
                "limits_unavailable",
                Remedy::wait,
                true,
                {"no limits reported", "未报告限额"},
                {"The service reported no rate-limit information for this account.",
                 "服务未报告此账户的速率限制信息。"}},
    FailureCode{Failure::invalidUsage,
                "invalid_usage",
                Remedy::wait,
                true,
                {"unusable answer", "答复不可用"},
                {"The usage the official claude program reported could not be used.",
                 "官方 claude 程序报告的用量无法使用。"}},
    FailureCode{Failure::cacheIdentityMissing, "cache_identity_missing", Remedy::wait, true,
                detail::kUnconfirmed, detail::kNotConfirmed},
    FailureCode{Failure::cacheNotRefreshed, "cache_not_refreshed", Remedy::wait, true,
                detail::kUnconfirmed, detail::kNotConfirmed},
};

namespace detail {
constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kFailureCodes.size(); ++i) {
    if (static_cast<std::size_t>(kFailureCodes[i].failure) != i) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "kFailureCodes lists its rows in the order of Failure");
}  // namespace detail

/// The row of `failure`.
constexpr const FailureCode& failureRow(Failure failure) {
  return kFailureCodes[static_cast<std::size_t>(failure)];
}

/// True for the answers that say claude serves no subscription account now: not signed in, or
/// signed in without rate limits (an API key). A reading taken earlier belongs to no account
/// claude now serves.
constexpr bool servesNoSubscription(Failure failure) {
  return failure == Failure::accountMissing || failure == Failure::limitsNotApplicable;
}

/// The wire spelling of `failure`: "timeout", "account_missing".
constexpr std::string_view codeOf(Failure failure) {
  return failureRow(failure).code;
}

/// The row spelled `code`; absent for a code of no row.
constexpr const FailureCode* findFailureCode(std::string_view code) {
  for (const FailureCode& row : kFailureCodes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace mailbox
