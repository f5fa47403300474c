#include "gauge/cli/lumogauge.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "gauge/cli/cli_options.h"
#include "gauge/cli/history_report.h"
#include "gauge/client/mailbox_client.h"
#include "gauge/history/forecast.h"
#include "gauge/history/history_store.h"

namespace gauge {

namespace {

using Kind = ClientFailure::Kind;

// Claude Code writes its session as JSON to the command's input; reading it keeps that
// write from failing, but the line never depends on it, so the drain is bounded in time.
constexpr auto kInputDrain = std::chrono::milliseconds(30);
// Checked before each read, so the total can pass 1 MiB by less than one buffer.
constexpr std::size_t kInputLimit = 1 << 20;

void drainInput(int fd) {
  // On a terminal there is no session to drain, and a read would take what the user types.
  if (fd < 0 || ::isatty(fd)) return;
  const auto until = std::chrono::steady_clock::now() + kInputDrain;
  std::array<char, 16384> buffer;
  std::size_t total = 0;
  while (total < kInputLimit) {
    // Measured again in each round, so an interrupted call does not extend the limit. Rounding up
    // lets the last part of a millisecond still count: 0.4 ms left polls for 1 ms.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    total += static_cast<std::size_t>(got);
  }
}

constexpr std::string_view kProduct = "lumoGauge: ";

// The helper takes a request within a second and answers it within half a minute, so one
// left unanswered longer means it is not running.
constexpr double kHelperSilentAfterMs = 30'000;

int statusFor(const ClientFailure& failure) {
  switch (failure.kind) {
    case Kind::helperFailed:
    case Kind::invalidResponse:
    case Kind::mailboxNotPrivate:
      return kExitHelperFailure;
    case Kind::noAnswer:
    case Kind::notInstalled:
    case Kind::requestFailed:
    case Kind::noReading:
    case Kind::cancelled:
      return kExitNoAnswer;
  }
  return kExitNoAnswer;
}

std::string failureReport(const ClientFailure& failure, Language language) {
  std::string text = "lumogauge: " + failureMessage(failure, language);
  if (failure.kind == Kind::helperFailed) {
    text += (language == Language::chinese ? "（代码：" : " (code: ") + failure.code +
            (language == Language::chinese ? "）" : ")");
  }
  return text + "\n";
}

// Claude Code waits for the status line, so its recording gives up on a lock held longer
// than this; the next call records the next reading. The table can afford to wait a little.
constexpr int kStatusLineLockWaitMs = 5;
constexpr int kTableLockWaitMs = 200;

// The history with `reading` recorded in it, when it can be opened. Recording is best
// effort: a reading is shown whether or not it could be kept.
std::optional<HistoryStore> recordReading(const CliSurroundings& surroundings,
                                          const UsageReading* reading, double nowMs, int lockWaitMs,
                                          std::string& err) {
  if (surroundings.historyPath.empty()) return std::nullopt;
  auto log = [&err](std::string_view line) { err += "lumogauge: " + std::string(line) + "\n"; };
  auto store = HistoryStore::open(surroundings.historyPath,
                                  {.busyTimeoutMs = lockWaitMs, .log = log}, nowMs);
  if (!store) return std::nullopt;
  if (reading) (void)store->record(*reading, nowMs);
  return std::move(*store);
}

std::vector<Row> rowsWithForecasts(const UsageReading& reading,
                                   const std::optional<HistoryStore>& history, double nowMs,
                                   Language language) {
  std::vector<Row> rows = presentReading(reading, nowMs, language);
  if (history) addForecasts(rows, *history, reading, nowMs, language);
  return rows;
}

std::string statusText(const MailboxClient::Glance& glance, double nowMs, Language language) {
  const auto& [last, unanswered] = glance;
  std::string line(kProduct);
  if (last) {
    std::string usage = formatStatusLine(*last, nowMs);
    if (!usage.empty()) return usage;
    return line + shortReason({Kind::helperFailed,
                               std::string(mailbox::codeOf(mailbox::Failure::limitsUnavailable))},
                              language);
  }
  if (last.error().kind != Kind::noReading) return line + shortReason(last.error(), language);
  if (unanswered && *unanswered >= kHelperSilentAfterMs) {
    return line + shortReason({Kind::noAnswer, {}}, language);
  }
  return line + (language == Language::chinese ? "等待读数" : "waiting for a reading");
}

}  // namespace

std::string statusLine(MailboxClient& client, double nowMs, Language language) {
  // One look at the mailbox: the line shows what is there now, asked or not.
  return statusText(client.glance(), nowMs, language);
}

CliOutcome runLumogauge(std::span<const std::string> arguments,
                        const CliSurroundings& surroundings) {
  const Language language = surroundings.style.language;
  CliOutcome outcome;
  auto options = parseCliOptions(arguments, language);
  if (!options) {
    outcome.status = kExitUsage;
    outcome.err = "lumogauge: " + options.error() + "\n" +
                  (language == Language::chinese ? "请运行 lumogauge --help 查看用法。\n"
                                                 : "Try 'lumogauge --help'.\n");
    return outcome;
  }
  if (options->command == CliOptions::Command::help) {
    outcome.out = helpText(language);
    return outcome;
  }
  MailboxClient client(options->mailbox.value_or(surroundings.defaultMailbox), surroundings.home,
                       surroundings.clock);

  if (options->command == CliOptions::Command::statusline) {
    drainInput(surroundings.statusLineInput);
    const double nowMs = surroundings.clock.nowMs();
    const MailboxClient::Glance glance = client.glance();
    const std::string line = statusText(glance, nowMs, language);
    const UsageReading* reading = glance.last ? &*glance.last : nullptr;
    auto history = recordReading(surroundings, reading, nowMs, kStatusLineLockWaitMs, outcome.err);
    if (!options->waybar) {
      outcome.out = line + "\n";
      return outcome;
    }
    const std::vector<Row> rows =
        reading ? rowsWithForecasts(*reading, history, nowMs, language) : std::vector<Row>{};
    outcome.out = formatWaybar(reading, rows, nowMs, language, line) + "\n";
    return outcome;
  }

  if (options->command == CliOptions::Command::history) {
    const double nowMs = surroundings.clock.nowMs();
    ReadingResult last = client.lastAnswer();
    if (!last) {
      outcome.status = statusFor(last.error());
      outcome.err = failureReport(last.error(), language);
      return outcome;
    }
    auto history = recordReading(surroundings, &*last, nowMs, kTableLockWaitMs, outcome.err);
    if (!history) {
      outcome.status = kExitNoAnswer;
      outcome.err +=
          pick(language, "lumogauge: no history can be read\n", "lumogauge: 无法读取历史记录\n");
      return outcome;
    }
    const HistoryOutput output = options->json  ? HistoryOutput::json
                                 : options->csv ? HistoryOutput::csv
                                                : HistoryOutput::sparkline;
    outcome.out = historyReport(*history, last->accountUuid, options->window,
                                nowMs - options->sinceMs, nowMs, output);
    return outcome;
  }

  ReadingResult reading =
      options->cached ? client.lastAnswer() : client.refresh(Refresh::explicitly, options->timeout);
  if (!reading) {
    outcome.status = statusFor(reading.error());
    outcome.err = failureReport(reading.error(), language);
    return outcome;
  }
  const double nowMs = surroundings.clock.nowMs();
  auto history = recordReading(surroundings, &*reading, nowMs, kTableLockWaitMs, outcome.err);
  outcome.out = options->json
                    ? reading->documentText() + "\n"
                    : formatTable(*reading, rowsWithForecasts(*reading, history, nowMs, language),
                                  nowMs, surroundings.style);
  return outcome;
}

}  // namespace gauge
