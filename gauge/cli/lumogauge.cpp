#include "gauge/cli/lumogauge.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "gauge/cli/cli_options.h"
#include "gauge/client/mailbox_client.h"

namespace gauge {

namespace {

using Kind = ClientFailure::Kind;

// Claude Code writes its session as JSON to the command's input; reading it keeps that
// write from failing, but the line never depends on it, so the drain is bounded in time.
constexpr auto kInputDrain = std::chrono::milliseconds(30);
constexpr std::size_t kInputLimit = 1 << 20;

void drainInput(int fd) {
  if (fd < 0 || ::isatty(fd)) return;
  const auto until = std::chrono::steady_clock::now() + kInputDrain;
  std::array<char, 16384> buffer;
  std::size_t total = 0;
  while (total < kInputLimit) {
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
      return kExitHelperFailure;
    case Kind::noAnswer:
    case Kind::mailboxMissing:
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

}  // namespace

std::string statusLine(MailboxClient& client, double nowMs, Language language) {
  // One look at the mailbox: the line shows what is there now, asked or not.
  const auto [last, unanswered] = client.glance();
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
  MailboxClient client(options->mailbox.value_or(surroundings.defaultMailbox), surroundings.clock);

  if (options->command == CliOptions::Command::statusline) {
    drainInput(surroundings.statusLineInput);
    outcome.out = statusLine(client, surroundings.clock.nowMs(), language) + "\n";
    return outcome;
  }

  ReadingResult reading =
      options->cached ? client.lastAnswer() : client.refresh(Refresh::explicitly, options->timeout);
  if (!reading) {
    outcome.status = statusFor(reading.error());
    outcome.err = failureReport(reading.error(), language);
    return outcome;
  }
  outcome.out = options->json
                    ? reading->documentText() + "\n"
                    : formatTable(*reading, surroundings.clock.nowMs(), surroundings.style);
  return outcome;
}

}  // namespace gauge
