#include "helper/runtime/mailbox_daemon.h"

#include <utility>
#include <variant>

#include "common/installation/installation_layout.h"
#include "common/uuid.h"
#include "common/wall_clock.h"
#include "helper/runtime/event_log.h"

namespace courier {
namespace {

namespace mailboxFile = installation::mailboxFile;

MailboxDaemon::Environment withDefaults(MailboxDaemon::Environment environment) {
  if (!environment.startProbe) {
    environment.startProbe = [](ClaudeProbe::Arguments arguments, std::stop_token stop) {
      return ClaudeProbe::start(std::move(arguments), std::move(stop));
    };
  }
  if (!environment.now) environment.now = common::wallClockMs;
  if (!environment.log) {
    environment.log = [](std::string_view event, std::optional<std::string_view> id,
                         std::optional<std::string_view> code) { courier::log(event, id, code); };
  }
  return environment;
}

HelperResult<ConsumedTable> loadState(const MailboxDirectory& mailbox) {
  auto bytes = mailbox.read(mailboxFile::state);
  if (!bytes) return common::fail(failure(code::stateUnavailable));
  if (!bytes->has_value()) return ConsumedTable{};
  return decodeState(**bytes);
}

bool insideWindow(double requestedAtMs, double now) {
  return requestedAtMs <= now + MailboxDaemon::kFutureWindowMs &&
         now - requestedAtMs <= MailboxDaemon::kPastWindowMs;
}

// The response code of a probe that did not give a usable document.
std::string failureCode(const ClaudeProbe::Outcome& outcome) {
  if (const auto* probeFailure = std::get_if<ClaudeProbe::Failure>(&outcome)) {
    return probeFailure->reasonCode;
  }
  return std::string(code::cancelled);
}

}  // namespace

HelperResult<std::unique_ptr<MailboxDaemon>> MailboxDaemon::create(const Options& options,
                                                                   Environment environment) {
  auto mailbox = MailboxDirectory::open(options.mailbox);
  if (!mailbox) return common::fail(mailbox.error());
  // The lock file must be our own regular file: anything else in its place could be a trap
  // set by someone who can write the mailbox, so the daemon refuses to start rather than trust it.
  auto lock = mailbox->takeLock(mailboxFile::lock);
  if (!lock) return common::fail(lock.error());
  auto consumed = loadState(*mailbox);
  if (!consumed) return common::fail(consumed.error());
  return std::unique_ptr<MailboxDaemon>(
      new MailboxDaemon(options, withDefaults(std::move(environment)), std::move(*mailbox),
                        std::move(*lock), std::move(*consumed)));
}

MailboxDaemon::MailboxDaemon(const Options& options, Environment environment,
                             MailboxDirectory mailbox, common::UniqueFd lock,
                             ConsumedTable consumed)
    : options_(options),
      environment_(std::move(environment)),
      consumed_(std::move(consumed)),
      mailbox_(std::move(mailbox)),
      lockDescriptor_(std::move(lock)) {}

void MailboxDaemon::log(std::string_view event, std::optional<std::string_view> id,
                        std::optional<std::string_view> code) const {
  environment_.log(event, id, code);
}

HelperResult<void> MailboxDaemon::processPending(std::stop_token stop, const PassWait& wait) {
  // The application writes by path: once the path names something else, requests can no
  // longer reach this daemon, and whatever now sits there is not trusted.
  if (!mailbox_.stillNamedByPath()) return common::fail(failure(code::mailboxUnavailable));
  auto read = mailbox_.read(mailboxFile::request);
  if (!read) {
    // Logged once: a file that stays unreadable would otherwise be reported twice a second.
    if (lastRequestText_ != "") log(event::requestRejected, std::nullopt, code::invalidRequest);
    lastRequestText_ = "";
    return {};
  }
  if (!read->has_value()) return {};
  const std::string& bytes = **read;
  if (lastRequestText_ == bytes) return {};
  lastRequestText_ = bytes;

  auto request = decodeRequest(bytes);
  if (!request) {
    log(event::requestRejected, std::nullopt, code::invalidRequest);
    return {};
  }
  const double now = environment_.now();
  if (!insideWindow(request->requestedAtMs, now)) return refuse(*request, code::requestExpired);

  // The duplicate check sees the table before pruning, so an identifier is never forgotten
  // while a copy of its request could still be accepted.
  const std::string key = common::lowercased(request->id);
  if (consumed_.contains(key)) {
    log(event::requestIgnored, request->id, code::duplicateRequest);
    return {};
  }
  pruneConsumed(now);
  if (consumed_.size() >= kMostTaken) return refuse(*request, code::helperBusy);

  // Taken before probing: a request is never probed twice, even if the helper dies meanwhile.
  consumed_[key] = now;
  if (auto written = mailbox_.replace(mailboxFile::state, encodeState(consumed_)); !written) {
    return written;
  }

  log(event::refreshStarted, request->id);
  auto outcome = runProbe(*request, key, stop, wait);
  return answer(*request, key, std::move(outcome), stop.stop_requested());
}

HelperResult<void> MailboxDaemon::refuse(const Request& request, std::string_view code) {
  if (auto responded = respond(request.id, nullptr, code); !responded) return responded;
  log(event::requestRejected, request.id, code);
  return {};
}

void MailboxDaemon::pruneConsumed(double now) {
  std::erase_if(consumed_, [now](const auto& entry) { return now - entry.second > kRetentionMs; });
}

ClaudeProbe::Outcome MailboxDaemon::runProbe(const Request& request, const std::string& key,
                                             std::stop_token stop, const PassWait& wait) {
  std::stop_source probeStop;
  // The daemon stopping cancels the probe; the callback runs at once if it already has.
  std::stop_callback cancelOnStop(stop, [&probeStop] { probeStop.request_stop(); });
  auto run = environment_.startProbe(
      ClaudeProbe::Arguments{options_.binary, options_.config, options_.profileDirectory,
                             request.accountId, ClaudeProbe::kDefaultTimeout},
      probeStop.get_token());
  if (!run) return ClaudeProbe::Failure{std::string(code::helperFailed)};

  // The watcher: every 100 ms, the request must still be there under the same identifier
  // (its content may change). Once it is gone the probe is cancelled and watching ends.
  bool watching = true;
  auto nextCheck = std::chrono::steady_clock::now() + kWatcherPeriod;
  while (!run->ready()) {
    auto current = std::chrono::steady_clock::now();
    if (current >= nextCheck) {
      if (watching && !hasRequest(key)) {
        probeStop.request_stop();
        watching = false;
      }
      nextCheck = current + kWatcherPeriod;
      continue;
    }
    wait(run->readyFd(), std::chrono::ceil<std::chrono::milliseconds>(nextCheck - current));
  }
  return run->take();
}

HelperResult<void> MailboxDaemon::answer(const Request& request, const std::string& key,
                                         ClaudeProbe::Outcome outcome, bool cancelled) {
  std::string code;
  if (const auto* document = std::get_if<common::Json>(&outcome)) {
    // The size is judged before the encoding: an output too large is `code::invalidResult` even
    // when it also holds text that cannot be encoded.
    if (cancelled || !hasRequest(key)) {
      code = code::cancelled;
    } else if (common::encodedSize(*document) > kLargestProbeOutput) {
      code = code::invalidResult;
    } else if (!common::dumpJson(*document)) {
      code = code::helperFailed;
    } else if (!document->is_object()) {
      code = code::invalidResult;
    } else if (auto responded = respond(request.id, document, std::nullopt); !responded) {
      // The second attempt tells the application why it got no usage.
      code = responded.error().code;
    } else {
      log(event::refreshFinished, request.id);
      return {};
    }
  } else {
    code = failureCode(outcome);
  }
  if (auto responded = respond(request.id, nullptr, code); !responded) return responded;
  log(event::refreshFailed, request.id, code);
  return {};
}

HelperResult<void> MailboxDaemon::respond(std::string_view requestId, const common::Json* result,
                                          std::optional<std::string_view> code) {
  auto text = encodeResponse(requestId, result, code);
  if (!text) return common::fail(failure(code::helperFailed));
  return mailbox_.replace(mailboxFile::response, *text);
}

bool MailboxDaemon::hasRequest(std::string_view key) const {
  auto read = mailbox_.read(mailboxFile::request);
  if (!read || !read->has_value()) return false;
  auto request = decodeRequest(**read);
  return request && common::lowercased(request->id) == key;
}

}  // namespace courier
