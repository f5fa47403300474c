/*
 * Runs the install script as a child in its own process group and reports success, cancellation or
 * a failure. run() makes the checks, builds arguments and environment, and ties the stop token to
 * a cancellation flag before anything is spawned. runScript() then starts the shell, and watch()
 * polls it until it exits, the time limit passes or the flag is set. Each way out of watch() also
 * stops the process group, so background children are dealt with after a normal exit too.
 */
#include "installer/engine/installer_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/installation/installation_layout.h"
#include "common/paths.h"
#include "common/process_group.h"
#include "common/spawn.h"
#include "installer/engine/installer_cancellation.h"
#include "installer/engine/installer_resources.h"

namespace installer {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kLargestTimeout = 30;
// An exit, a cancellation or the time limit is noticed at the first poll after it, so roughly up
// to this much late.
constexpr auto kPollInterval = 50ms;
constexpr auto kGracePeriod = 250ms;
constexpr auto kKillPause = 100ms;
constexpr const char* kShell = "/bin/sh";
constexpr const char* kNullDevice = "/dev/null";
constexpr std::string_view kScriptPath = "Installer/install.sh";
constexpr std::string_view kHelperPath = "Native/quota-courier";

// Kept apart from InstallerFailure because the script code doesn't know the action; run() picks
// the matching failure.
enum class ScriptError { failed, cancelled };
using ScriptResult = common::Result<void, ScriptError>;

// Stops the script's group (the script has not been reaped yet) and returns `error`.
ScriptError terminate(pid_t pid, ScriptError error) {
  common::stopProcessGroup(pid, kGracePeriod);
  return error;
}

// The script has exited and been reaped; what it left in its group goes too.
void sweepGroup(pid_t pid) {
  common::stopProcessGroup(pid, kKillPause, true);
}

ScriptResult watch(pid_t pid, double timeout, const InstallerCancellation& control) {
  // The time limit counts from the spawn.
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeout));
  // Catches a cancellation that arrived while the script was being spawned, without waiting for
  // the first poll.
  if (control.cancelled()) return common::fail(terminate(pid, ScriptError::cancelled));
  for (;;) {
    // The limit is tested before the exit status, so a script first seen finished after the
    // deadline still counts as failed.
    if (Clock::now() >= deadline) return common::fail(terminate(pid, ScriptError::failed));
    int status = 0;
    // WNOHANG makes waitpid return 0 at once while the script is still running, which leads on to
    // the sleep below.
    pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      sweepGroup(pid);
      // This is the raw wait status, which is 0 only for a normal exit with code 0; a death by
      // signal is nonzero as well.
      if (status != 0) return common::fail(ScriptError::failed);
      return {};
    }
    // EINTR only means that a signal cut the call short, so the loop tries again. After another
    // error the exit status can't be learned, and the run ends as failed.
    if (waited < 0 && errno != EINTR) return common::fail(terminate(pid, ScriptError::failed));
    std::this_thread::sleep_for(kPollInterval);
    if (control.cancelled()) return common::fail(terminate(pid, ScriptError::cancelled));
  }
}

// Blocking: spawns "/bin/sh" with the script in a new process group, standard streams on
// "/dev/null" and no other descriptor, default signal dispositions and an empty mask (an
// ignored or blocked SIGTERM inherited from the installer would defeat the clean-up), and
// waits for it. Success only for wait status 0.
ScriptResult runScript(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, double timeout,
                       const InstallerCancellation& control) {
  common::SpawnPlan plan;
  plan.open(STDIN_FILENO, kNullDevice, O_RDONLY);
  plan.open(STDOUT_FILENO, kNullDevice, O_WRONLY);
  plan.open(STDERR_FILENO, kNullDevice, O_WRONLY);
  // Runs after streams 0 to 2 are set up, so the script inherits none of the installer's other
  // open files.
  plan.closeFrom(3);
  plan.newProcessGroup();
  plan.defaultSignals();

  // The shell's name is argv[0] and the script path follows, as in "/bin/sh install.sh --uninstall
  // ...". Values travel as separate entries that the shell doesn't parse, so spaces in paths need
  // no quoting.
  std::vector<std::string> argv = {kShell};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto pid = plan.spawn(kShell, argv, common::environmentStrings(environment));
  if (!pid) return common::fail(ScriptError::failed);
  return watch(*pid, timeout, control);
}

// Refuses zero, negative values, NaN and infinity. The upper bound also keeps the conversion to
// clock ticks in watch() from overflowing.
bool acceptableTimeout(double timeout) {
  return std::isfinite(timeout) && timeout > 0 && timeout <= kLargestTimeout;
}

// Every check that can refuse before anything is started, in order.
Result<void> checkBeforeRunning(InstallerAction action, const std::string& bundle,
                                const InstallerConfiguration& configuration, double timeout) {
  if (!acceptableTimeout(timeout)) return common::fail(InstallerFailure::installFailed);
  if (auto valid = InstallerResources::validate(bundle); !valid) return valid;
  std::string resources = common::joinPath(bundle, "Contents/Resources");
  if (!common::fileExists(common::joinPath(resources, kScriptPath))) {
    return common::fail(InstallerFailure::filesMissing);
  }
  // Uninstalling skips the check of program and login file, so it still works after either has
  // gone. The private paths are checked for both actions, since both hand them to the script.
  if (action == InstallerAction::install) {
    if (auto valid = configuration.validate(); !valid) return valid;
  }
  return configuration.validatePrivatePaths();
}

}  // namespace

// Uninstalling needs only the two private directories. Installing adds the helper, the official
// program and the login file.
std::vector<std::string> InstallerRunner::arguments(InstallerAction action,
                                                    const std::string& resources,
                                                    const InstallerConfiguration& configuration) {
  std::string script = common::joinPath(resources, kScriptPath);
  if (action == InstallerAction::uninstall) {
    return {script,          "--uninstall",
            "--mailbox",     configuration.mailbox(),
            "--install-dir", configuration.installDirectory()};
  }
  std::vector<std::string> list = {script,
                                   "--binary",
                                   common::joinPath(resources, kHelperPath),
                                   "--claude-bin",
                                   configuration.binary(),
                                   "--config-file",
                                   configuration.config(),
                                   "--mailbox",
                                   configuration.mailbox(),
                                   "--install-dir",
                                   configuration.installDirectory()};
  // The option is left out altogether when no login directory was chosen, rather than passed with
  // an empty value.
  if (const auto& profile = configuration.profileDirectory()) {
    list.push_back("--profile-directory");
    list.push_back(*profile);
  }
  return list;
}

std::map<std::string, std::string> InstallerRunner::environment(
    const InstallerConfiguration& configuration, const ProxyEnvironment& proxyEnvironment) {
  // Starts empty instead of from the installer's own environment. Keys in the proxy map that are
  // not proxy variables are ignored, so they can't replace HOME or PATH.
  std::map<std::string, std::string> result;
  for (std::string_view key : installation::kProxyVariables) {
    auto it = proxyEnvironment.find(std::string(key));
    if (it != proxyEnvironment.end()) result.insert(*it);
  }
  result["HOME"] = common::homeDirectory();
  result["PATH"] = configuration.path();
  return result;
}

common::Result<void, EngineError> InstallerRunner::run(InstallerAction action,
                                                       const std::string& bundle,
                                                       const InstallerConfiguration& configuration,
                                                       const ProxyEnvironment& proxyEnvironment,
                                                       std::stop_token stop, double timeout) {
  if (auto checked = checkBeforeRunning(action, bundle, configuration, timeout); !checked) {
    return common::fail(EngineError(checked.error()));
  }
  auto environmentMap = environment(configuration, proxyEnvironment);
  auto argumentList =
      arguments(action, common::joinPath(bundle, "Contents/Resources"), configuration);

  // Declared before the callback that refers to it, so it is destroyed after the callback has been
  // removed. Swapping the two would let a late stop request touch a dead object.
  InstallerCancellation control;
  // Runs at once when stop was already requested; removed when the run ends.
  std::stop_callback onStop(stop, [&control] { control.cancel(); });
  // With a stop requested beforehand, the run ends here and no process is started.
  if (control.cancelled()) return common::fail(EngineError(common::Cancelled{}));

  auto result = runScript(argumentList, environmentMap, timeout, control);
  if (result) return {};
  if (result.error() == ScriptError::cancelled) {
    return common::fail(EngineError(common::Cancelled{}));
  }
  return common::fail(EngineError(action == InstallerAction::install
                                      ? InstallerFailure::installFailed
                                      : InstallerFailure::uninstallFailed));
}

}  // namespace installer
