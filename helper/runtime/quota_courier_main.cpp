#include "helper/runtime/quota_courier_main.h"

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helper/runtime/daemon_mode.h"
#include "helper/runtime/event_log.h"
#include "helper/runtime/options.h"
#include "helper/runtime/preparation.h"
#include "helper/runtime/signal_source.h"

namespace courier {
namespace {

int failedExit(const HelperFailure& failure) {
  log(event::helperFailed, std::nullopt, failure.code);
  return 1;
}

}  // namespace

void prepareProcessSignals() {
  sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int runEntry(int argc, const char* const* argv) {
  // Checked before parsing: as root even a mistyped command line is refused as root.
  if (::geteuid() == 0) return failedExit(failure(code::runAsUser));
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = Options::parse(arguments);
  if (!options) return failedExit(options.error());

  if (options->preparation) {
    // Preparation has no loop that reads stop signals, and starts no thread: blocked, they
    // would let a preparation stuck on a write outlive Ctrl-C.
    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    auto prepared = prepareInstallation(options.value());
    return prepared ? 0 : failedExit(prepared.error());
  }
  auto ended = runDaemonMode(options.value());
  if (!ended) return failedExit(ended.error());
  if (ended.value() == LoopEnd::stopped) log(event::helperStopped);
  return 0;
}

}  // namespace courier
