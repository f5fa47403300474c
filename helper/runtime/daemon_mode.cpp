#include "helper/runtime/daemon_mode.h"

#include <stop_token>

#include "helper/runtime/event_log.h"
#include "helper/runtime/mailbox_daemon.h"
#include "helper/runtime/signal_source.h"

namespace courier {
namespace {

constexpr std::chrono::milliseconds kSleepBetweenPasses{500};

}  // namespace

HelperResult<LoopEnd> runDaemonMode(const Options& options) {
  auto signals = SignalSource::create();
  if (!signals) return common::fail(failure(code::helperFailed));
  auto daemon = MailboxDaemon::create(options);
  if (!daemon) return common::fail(daemon.error());
  log(event::helperStarted);

  // One loop on this thread does everything: the pass, the watcher ticks inside it, and the
  // sleep. A signal only requests stop; a probe in flight is cancelled and still answered.
  std::stop_source stopping;
  auto waitDuringPass = [&](int fd, std::chrono::milliseconds timeout) {
    if (signals->wait(fd, timeout) == SignalSource::Wake::signal) stopping.request_stop();
  };
  while (true) {
    if (auto pass = (*daemon)->processPending(stopping.get_token(), waitDuringPass); !pass) {
      return common::fail(pass.error());
    }
    if (options.once) return LoopEnd::finished;
    if (stopping.stop_requested()) return LoopEnd::stopped;
    // Counted from the end of the pass, so a long probe simply delays the next one.
    if (signals->wait(-1, kSleepBetweenPasses) == SignalSource::Wake::signal) {
      return LoopEnd::stopped;
    }
  }
}

}  // namespace courier
