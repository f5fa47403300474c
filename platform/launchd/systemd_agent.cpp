/*
 * Loads, unloads and reports agents as units of the user's systemd. Loading writes a unit file,
 * has the manager reread its files and, for an agent that starts at load, enables and starts the
 * unit; unloading runs the same path backwards. No state is kept here between calls: what counts
 * as loaded is worked out each time from the unit file on disk and the status the manager reports.
 * Starts and stops are requested first and then polled for, since the unit may still be changing
 * state when the request returns.
 */
#include "platform/launchd/systemd_agent.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "common/paths.h"
#include "platform/launchd/polling.h"
#include "platform/launchd/systemd_unit.h"
#include "platform/launchd/user_directories.h"

namespace launchd {
namespace {

using std::chrono::seconds;

// The manager answers within milliseconds; these bound a machine under heavy load.
constexpr seconds kStartPatience(20);
// Added to the unit's own stop timeout, so the manager has time to send its SIGKILL and finish
// before we give up.
constexpr seconds kStopSlack(10);

// Home-relative, as every other file of the agent layer: the manager's default user unit
// directory whatever the caller's XDG variables say.
std::string unitDirectory() {
  return common::joinPath(common::homeDirectory(), ".config/systemd/user");
}

std::string unitPath(const std::string& label) {
  return common::joinPath(unitDirectory(), unitName(label));
}

// lstat does not follow links, so a symlink at this path counts as a file even when its target is
// gone.
bool unitFileExists(const std::string& label) {
  struct stat info {};
  return ::lstat(unitPath(label).c_str(), &info) == 0;
}

// Transitional states such as "activating" and "deactivating" count as running, so a unit between
// two restarts is still stopped on unload.
bool runsSomething(const UnitStatus& status) {
  return status.activeState != "inactive" && status.activeState != "failed";
}

// True once the start has an outcome, good or bad. A program that exits at once under KeepAlive
// shows "activating" with "auto-restart" and counts as settled; without KeepAlive it ends
// "inactive" or "failed", which settles too. A pending job means the reported state may be about
// to change.
bool startSettled(const UnitStatus& status) {
  if (status.jobPending) return false;
  if (status.activeState == "activating") return status.subState == "auto-restart";
  return status.activeState != "deactivating";
}

bool stopped(const UnitStatus& status) {
  return !status.jobPending && !runsSomething(status);
}

// Polls the unit until `done` holds; the last status read, or absent on time-out or error.
template <typename Done>
std::optional<UnitStatus> waitForUnit(UserManager& manager, const std::string& unit, Done done,
                                      std::chrono::steady_clock::duration limit) {
  std::optional<UnitStatus> last;
  bool reached = waitFor(
      [&] {
        // A failed query counts as not done yet, and `last` keeps the status read before it.
        auto status = manager.status(unit);
        if (status) last = *status;
        return status && done(*status);
      },
      limit);
  return reached ? last : std::nullopt;
}

// Stops the unit, then forgets it: the unit file goes and the manager is told.
Result<void> unload(UserManager& manager, const std::string& label) {
  std::string unit = unitName(label);
  auto before = manager.status(unit);
  if (before && runsSomething(*before)) {
    if (auto stop = manager.stop(unit); !stop) return stop;
    // With a TimeoutStopSec of 20 s this is 20,000,000 us plus 10 s, a limit of 30 s.
    auto limit = std::chrono::microseconds(before->timeoutStopUsec) + kStopSlack;
    if (!waitForUnit(manager, unit, stopped, limit)) {
      return failWith(kGeneralFailure, "agent " + label + " did not stop");
    }
  }
  (void)manager.disable(unit);
  // A file that is already missing is fine, so unload also works for a unit that runs without one.
  if (::unlink(unitPath(label).c_str()) != 0 && errno != ENOENT) {
    return failWith(kGeneralFailure, "cannot remove " + unitPath(label));
  }
  // The reload must follow the unlink, or the manager would read the file again.
  auto reload = manager.reload();
  manager.resetFailed(unit);
  return reload;
}

// The code is a CLD_ value as in siginfo, which decides whether the status is an exit code or a
// signal number. Any other code gives an empty string, and printUnit then leaves the line out.
std::string describeExit(const UnitStatus& status) {
  switch (status.execMainCode) {
    case CLD_EXITED:
      return "exit " + std::to_string(status.execMainStatus);
    case CLD_KILLED:
    case CLD_DUMPED:
      return "signal " + std::to_string(status.execMainStatus);
    default:
      return "";
  }
}

// The words the supervisor uses, so a reader of print need not know which backend ran it.
std::string stateWord(const UnitStatus& status) {
  if (status.activeState == "active") return "running";
  if (status.activeState == "activating") {
    return status.subState == "auto-restart" ? "waiting" : "starting";
  }
  if (status.activeState == "deactivating") return "stopping";
  return "stopped";
}

}  // namespace

Result<void> bootstrapUnit(UserManager& manager, const AgentDescription& description,
                           const std::string& source) {
  // The text is built before anything is touched, so a description that cannot be expressed leaves
  // no trace.
  auto text = unitFileText(description, source);
  if (!text) return common::fail(text.error());
  std::string unit = unitName(description.label);
  auto current = manager.status(unit);
  if (!current) return common::fail(current.error());
  if (unitFileExists(description.label) || runsSomething(*current)) {
    return failWith(kAlreadyLoaded, "agent " + description.label + " is already loaded");
  }
  if (auto made = makePrivateDirectories(unitDirectory()); !made) return made;
  std::string path = unitPath(description.label);
  if (auto written = replaceFile(path, *text); !written) return written;

  // Takes back whatever has been done so far and returns the failure that caused it, not one from
  // the cleanup.
  auto undo = [&](Failure failure) -> Result<void> {
    (void)unload(manager, description.label);
    return common::fail(std::move(failure));
  };
  if (auto reload = manager.reload(); !reload) return undo(reload.error());
  auto loaded = manager.status(unit);
  if (!loaded) return undo(loaded.error());
  // Makes sure the manager took the unit from our file and not from one of the same name in
  // another directory.
  if (loaded->loadState != "loaded" || loaded->fragmentPath != path) {
    return undo(Failure{kGeneralFailure, "the user's systemd does not load " + unit + " from " +
                                             path + " (" + loaded->loadState + ")"});
  }
  // The agent stays loaded but idle: its file exists, and nothing is enabled or started.
  if (!startsAtLoad(description)) return {};
  if (auto enable = manager.enable(unit); !enable) return undo(enable.error());
  if (auto start = manager.start(unit); !start) return undo(start.error());
  if (!waitForUnit(manager, unit, startSettled, kStartPatience)) {
    return undo(Failure{kGeneralFailure, "agent " + description.label + " did not start"});
  }
  return {};
}

Result<void> bootoutUnit(UserManager& manager, const std::string& label) {
  auto status = manager.status(unitName(label));
  if (!status) return common::fail(status.error());
  if (!unitFileExists(label) && !runsSomething(*status)) {
    // Clears a failed state that may have outlived its unit file.
    manager.resetFailed(unitName(label));
    return notLoaded(label);
  }
  return unload(manager, label);
}

bool removeUnitFiles(const std::string& label) {
  std::string wants = common::joinPath(unitDirectory(), "default.target.wants/" + unitName(label));
  struct stat info {};
  // Removed only if it is a symlink; the result depends on the unit file alone.
  if (::lstat(wants.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(wants.c_str());
  return ::unlink(unitPath(label).c_str()) == 0;
}

Result<std::string> printUnit(UserManager& manager, uid_t uid, const std::string& label) {
  std::string unit = unitName(label);
  auto status = manager.status(unit);
  if (!status) return common::fail(status.error());
  if (!unitFileExists(label) && !runsSomething(*status)) return notLoaded(label);
  std::string report = "gui/" + std::to_string(uid) + "/" + label + " = {\n";
  report += "\tstate = " + stateWord(*status) + "\n";
  if (status->mainPid > 0) report += "\tpid = " + std::to_string(status->mainPid) + "\n";
  if (!status->sourcePath.empty()) report += "\tpath = " + status->sourcePath + "\n";
  report += "\tunit = " + unit + "\n";
  report += "\tactive state = " + status->activeState + " (" + status->subState + ")\n";
  report += "\trestarts = " + std::to_string(status->restarts) + "\n";
  if (auto exit = describeExit(*status); !exit.empty()) report += "\tlast exit = " + exit + "\n";
  report += "}\n";
  return report;
}

}  // namespace launchd
