#include "gauge/cli/cli_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gauge/cli/history_report.h"

namespace gauge {

namespace {

constexpr double kMaxTimeoutSeconds = 3600;

// strtod() would itself skip a leading space and accept a sign, so those are turned away first. It
// must then have used the whole text: "5s" stops at the s and is refused. "inf" and "nan" parse
// but are not finite, and 0 is refused as well.
std::optional<double> seconds(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.front() == '+' || text.front() == '-') {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
      value > kMaxTimeoutSeconds) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

common::Result<CliOptions, std::string> parseCliOptions(std::span<const std::string> arguments,
                                                        Language language) {
  CliOptions options;
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
    options.command = CliOptions::Command::help;
    return options;
  }
  bool timeoutGiven = false;
  bool formatGiven = false;
  bool historyOnly = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "--mailbox DIR" and "--mailbox=DIR" alike.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + "=";
      if (argument.starts_with(prefix)) return argument.substr(prefix.size());
      if (argument == name && i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    auto named = [&](std::string_view name) {
      return argument == name || argument.starts_with(std::string(name) + "=");
    };
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--cached") {
      options.cached = true;
    } else if (named("--mailbox")) {
      auto directory = value("--mailbox");
      if (!directory || directory->empty()) {
        return common::fail(
            pick(language, "--mailbox needs a directory", "--mailbox 需要一个目录"));
      }
      options.mailbox = *directory;
    } else if (named("--timeout")) {
      auto text = value("--timeout");
      auto parsed = text ? seconds(*text) : std::nullopt;
      if (!parsed) {
        return common::fail(pick(language,
                                 "--timeout needs a number of seconds above 0, at most 3600",
                                 "--timeout 需要大于 0、至多 3600 的秒数"));
      }
      options.timeout =
          std::chrono::milliseconds(static_cast<long long>(std::ceil(*parsed * 1000)));
      timeoutGiven = true;
    } else if (named("--format")) {
      auto format = value("--format");
      if (format != "waybar" && format != "plain") {
        return common::fail(
            pick(language, "--format needs plain or waybar", "--format 需要 plain 或 waybar"));
      }
      options.waybar = format == "waybar";
      formatGiven = true;
    } else if (argument == "--csv") {
      options.csv = true;
      historyOnly = true;
    } else if (named("--window")) {
      auto window = value("--window");
      if (!window || window->empty()) {
        return common::fail(pick(language, "--window needs a window: 5h, 7d or a meter",
                                 "--window 需要一个窗口：5h、7d 或计量名"));
      }
      options.window = *window;
      historyOnly = true;
    } else if (named("--since")) {
      auto since = value("--since");
      auto parsed = since ? parseDuration(*since) : std::nullopt;
      if (!parsed) {
        return common::fail(pick(language, "--since needs a duration such as 30m, 24h or 7d",
                                 "--since 需要一个时长，例如 30m、24h 或 7d"));
      }
      options.sinceMs = *parsed;
      historyOnly = true;
    } else if (argument == "history" && options.command == CliOptions::Command::table) {
      options.command = CliOptions::Command::history;
    } else if (argument == "statusline" && options.command == CliOptions::Command::table) {
      options.command = CliOptions::Command::statusline;
    } else {
      return common::fail(pick(language, "unknown argument: ", "未知参数：") + argument);
    }
  }
  if (options.command == CliOptions::Command::statusline &&
      (options.json || options.cached || timeoutGiven)) {
    return common::fail(pick(language, "statusline takes only --mailbox and --format",
                             "statusline 只接受 --mailbox 和 --format"));
  }
  if (historyOnly && options.command != CliOptions::Command::history) {
    return common::fail(pick(language, "--window, --since and --csv are for history only",
                             "--window、--since 和 --csv 只用于 history"));
  }
  if (options.command == CliOptions::Command::history &&
      (options.cached || timeoutGiven || (options.json && options.csv))) {
    return common::fail(pick(language, "history takes --window, --since and one of --json, --csv",
                             "history 只接受 --window、--since 以及 --json 或 --csv 之一"));
  }
  if (formatGiven && options.command != CliOptions::Command::statusline) {
    return common::fail(
        pick(language, "--format is for statusline only", "--format 只用于 statusline"));
  }
  if (options.cached && timeoutGiven) {
    return common::fail(pick(language, "--cached never waits, so it takes no --timeout",
                             "--cached 从不等待，不接受 --timeout"));
  }
  return options;
}

std::string helpText(Language language) {
  if (language == Language::chinese) {
    return R"(用法：lumogauge [--json] [--cached] [--mailbox 目录] [--timeout 秒数]
      lumogauge statusline [--format plain|waybar] [--mailbox 目录]
      lumogauge history [--window 5h|7d|…] [--since 时长] [--json|--csv]

显示 lumoGauge 助手从官方 claude 程序读取的 Claude Code 用量配额。读数记录在
~/.local/state/lumoGauge/history.sqlite3，表格在每个窗口下显示照此速度的预测。

  （无参数）         向助手请求新的读数，以表格显示
  --json             按收到的原样在一行内输出用量文档
  --cached           显示上一次的读数，不发新请求
  --mailbox 目录     助手的信箱（默认 ~/.local/share/lumoGauge/claude-refresh）
  --timeout 秒数     等待答复的时间（默认 40）
  statusline         为 Claude Code 的 statusLine 设置输出一行；从不等待，
                     读数超过 60 秒时在后台请求新的读数
  --format waybar    statusline 输出一个 JSON 对象，供 waybar 和 i3blocks 使用：
                     text（状态行）、tooltip（每个窗口一行，附用量预测）、
                     class（最高的级别：low、medium、high；无读数时 none）、
                     percentage（最高的百分比）
  history            每个窗口一行走势图（默认最近 7d），--json/--csv 输出记录行
  --help             显示本说明

退出状态：0 有读数；1 助手答复失败（代码及含义见标准错误）；2 用法错误；
3 未及时得到答复（助手未安装或未运行）。
)";
  }
  return R"(Usage: lumogauge [--json] [--cached] [--mailbox DIR] [--timeout SECONDS]
       lumogauge statusline [--format plain|waybar] [--mailbox DIR]
       lumogauge history [--window 5h|7d|...] [--since DURATION] [--json|--csv]

Shows the Claude Code usage quota that the lumoGauge helper reads from the official claude
program. Readings are kept in ~/.local/state/lumoGauge/history.sqlite3, and the table shows
under each window when it reaches its limit at the pace of the last hour.

  (no argument)      ask the helper for a fresh reading and print it as a table
  --json             print the usage document exactly as received, on one line
  --cached           print the last reading without asking for a new one
  --mailbox DIR      the helper's mailbox (default ~/.local/share/lumoGauge/claude-refresh)
  --timeout SECONDS  how long to wait for the answer (default 40)
  statusline         one line for Claude Code's statusLine setting; never waits, and asks
                     for a new reading in the background when the last is over 60 s old
  --format waybar    statusline prints one JSON object for waybar and i3blocks: text (the
                     line), tooltip (a line per window, with its forecast), class (the
                     highest level: low, medium, high; none without a reading) and
                     percentage (the highest percentage)
  history            a sparkline per window of the kept readings (--since 7d by default:
                     30m, 24h, 7d), or the rows with --json or --csv
  --help             this text

Exit status: 0 a reading; 1 the helper answered with a failure (its code and meaning on
standard error); 2 a usage error; 3 no answer in time (helper not installed or not running).
)";
}

}  // namespace gauge
