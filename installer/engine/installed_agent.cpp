#include "installer/engine/installed_agent.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "common/installation/installation_layout.h"
#include "common/paths.h"
#include "common/process_group.h"
#include "common/regular_file.h"
#include "common/spawn.h"
#include "common/unique_fd.h"

namespace installer {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNullDevice = "/dev/null";
// launchctl print answers from one state file or one call to the user's manager.
constexpr auto kPrintLimit = 10s;
constexpr auto kPollInterval = 20ms;
constexpr auto kGracePeriod = 250ms;
constexpr std::size_t kLargestReport = 64 * 1024;
// A loaded agent that will not run again until it is loaded anew (`systemctl --user stop`
// leaves the unit loaded).
constexpr std::array<std::string_view, 2> kIdleStates = {"stopped", "stopping"};

std::string installDirectory(const std::string& home) {
  return common::joinPath(home, installation::kInstallRelativePath);
}

// Waits for the child within the limit; true for exit status 0. Its whole group is gone on
// every path.
bool exitsZero(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kPrintLimit;
  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      common::stopProcessGroup(pid, kGracePeriod, true);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if ((waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      common::stopProcessGroup(pid, kGracePeriod);
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// What `launchctl print` writes for a loaded agent; absent when it says the agent is not
// loaded or gives no answer in time.
std::optional<std::string> printedAgent(const std::string& launchctl, const std::string& home) {
  common::UniqueFd output(::memfd_create("launchctl-print", MFD_CLOEXEC));
  if (!output) return std::nullopt;
  common::SpawnPlan plan;
  plan.open(STDIN_FILENO, kNullDevice, O_RDONLY);
  plan.dup2(output.get(), STDOUT_FILENO);
  plan.open(STDERR_FILENO, kNullDevice, O_WRONLY);
  plan.closeFrom(3);
  plan.newProcessGroup();
  plan.defaultSignals();
  const std::string service =
      "gui/" + std::to_string(::geteuid()) + "/" + std::string(installation::kAgentLabel);
  // What the install script gives it, so that it finds the same agents.
  const std::map<std::string, std::string> environment = {{"HOME", home},
                                                          {"PATH", "/usr/bin:/bin"}};
  auto pid =
      plan.spawn(launchctl, {launchctl, "print", service}, common::environmentStrings(environment));
  if (!pid || !exitsZero(*pid)) return std::nullopt;
  if (::lseek(output.get(), 0, SEEK_SET) != 0) return std::nullopt;
  auto report = common::readBounded(output.get(), kLargestReport);
  if (!report) return std::nullopt;
  return *std::move(report);
}

bool idle(const std::string& report) {
  for (auto state : kIdleStates) {
    if (report.find("\tstate = " + std::string(state) + "\n") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string InstalledAgent::launchctl(const std::string& home,
                                      LaunchctlCandidates systemLaunchctls) {
  for (const char* candidate : systemLaunchctls) {
    if (common::isExecutableFile(candidate)) return candidate;
  }
  return common::joinPath(installDirectory(home), installation::kLaunchctlFileName);
}

Result<void> InstalledAgent::check(const std::string& home,
                                   const std::optional<std::string>& claudeBinary,
                                   LaunchctlCandidates systemLaunchctls) {
  if (claudeBinary && !common::isExecutableFile(*claudeBinary)) {
    return common::fail(InstallerFailure::cliMissing);
  }
  const auto helper = common::joinPath(installDirectory(home), installation::kHelperFileName);
  if (!common::isExecutableFile(helper)) return common::fail(InstallerFailure::installFailed);
  const auto program = launchctl(home, systemLaunchctls);
  if (!common::isExecutableFile(program)) return common::fail(InstallerFailure::installFailed);
  const auto report = printedAgent(program, home);
  if (!report || idle(*report)) return common::fail(InstallerFailure::installFailed);
  return {};
}

}  // namespace installer
