#pragma once
// The mailbox daemon: owns one mailbox directory, answers request.json with response.json.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/mailbox/mailbox_timings.h"
#include "common/unique_fd.h"
#include "helper/probe/claude_probe.h"
#include "helper/runtime/helper_failure.h"
#include "helper/runtime/mailbox_directory.h"
#include "helper/runtime/mailbox_formats.h"
#include "helper/runtime/options.h"

namespace courier {

class MailboxDaemon {
 public:
  /// Starts one probe run; the daemon cancels it through `stop`.
  using ProbeStarter = std::function<std::unique_ptr<ClaudeProbe::Run>(ClaudeProbe::Arguments,
                                                                       std::stop_token stop)>;
  /// The wall clock in milliseconds since the Unix epoch, fraction kept.
  using Clock = std::function<double()>;
  /// Receives every event the daemon writes: name, request id, code.
  using LogSink = std::function<void(std::string_view event, std::optional<std::string_view> id,
                                     std::optional<std::string_view> code)>;
  /// How a pass waits on the main thread while its probe runs: returns once `fd` is readable,
  /// `timeout` has passed, or the daemon has been told to stop (which the waiter reports by
  /// requesting stop on the pass's stop token). Returning early is harmless.
  using PassWait = std::function<void(int fd, std::chrono::milliseconds timeout)>;

  /// What leaves the process or reads the time; the defaults are the real ones.
  struct Environment {
    ProbeStarter startProbe;  // default ClaudeProbe::start
    Clock now;                // default the system clock
    LogSink log;              // default courier::log (standard error)
  };

  static constexpr double kFutureWindowMs = mailbox::kRequestMaxAheadMs;
  static constexpr double kPastWindowMs = mailbox::kRequestMaxAgeMs;
  static constexpr double kRetentionMs = 120000;
  static constexpr std::size_t kMostTaken = kMaxConsumedEntries;
  static constexpr std::size_t kLargestProbeOutput = 262144;
  static constexpr std::chrono::milliseconds kWatcherPeriod{100};

  /// Makes the mailbox private and holds it by descriptor (every later file operation is
  /// relative to it), takes the exclusive lock on daemon.lock (non-blocking; a lock file with
  /// more than one link is refused) and loads state.json. `code::mailboxUnavailable` (or
  /// `code::helperFailed` when the directory cannot be created), `code::helperAlreadyRunning`,
  /// `code::stateUnavailable`. The lock lasts as long as the object.
  static HelperResult<std::unique_ptr<MailboxDaemon>> create(const Options& options,
                                                             Environment environment = {});

  /// One pass over request.json: a new, valid, fresh request is recorded as taken, probed
  /// while a watcher checks every 100 ms that the request is still there, and answered. Bad,
  /// expired, duplicate and failed requests are answered and logged, never returned as
  /// errors; an error (`code::mailboxUnavailable`, `code::helperFailed`) means the daemon cannot go
  /// on. `code::mailboxUnavailable` also when the mailbox path no longer names the directory the
  /// daemon holds (renamed, or replaced by a link): the application would no longer reach it. A
  /// stop requested on `stop` cancels a probe in flight; its request is still answered. Main thread
  /// only; blocks for the length of a probe, waiting through `wait`.
  HelperResult<void> processPending(std::stop_token stop, const PassWait& wait);

  /// Writes response.json: succeeded exactly when `code` is absent. `code::mailboxUnavailable`, or
  /// `code::helperFailed` when `result` cannot be encoded.
  HelperResult<void> respond(std::string_view requestId, const common::Json* result,
                             std::optional<std::string_view> code);

  /// True exactly when request.json reads, decodes, and names `key` (lower case).
  bool hasRequest(std::string_view key) const;

  /// The taken identifiers as they stand in memory.
  const ConsumedTable& consumed() const { return consumed_; }

 private:
  MailboxDaemon(const Options& options, Environment environment, MailboxDirectory mailbox,
                common::UniqueFd lock, ConsumedTable consumed);

  HelperResult<void> refuse(const Request& request, std::string_view code);
  void pruneConsumed(double now);
  ClaudeProbe::Outcome runProbe(const Request& request, const std::string& key,
                                std::stop_token stop, const PassWait& wait);
  HelperResult<void> answer(const Request& request, const std::string& key,
                            ClaudeProbe::Outcome outcome, bool cancelled);
  void log(std::string_view event, std::optional<std::string_view> id = std::nullopt,
           std::optional<std::string_view> code = std::nullopt) const;

  Options options_;
  Environment environment_;
  ConsumedTable consumed_;
  std::optional<std::string> lastRequestText_;  // "" marks a failed last read
  MailboxDirectory mailbox_;
  common::UniqueFd lockDescriptor_;
};

}  // namespace courier
