#include "platform/launchd/systemd_agent.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/paths.h"
#include "platform/launchd/agent_report.h"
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

// The manager's default user unit directory, home-relative as every other file of the agent
// layer: where a unit is looked for when no manager says otherwise.
std::string defaultUnitDirectory() {
  return common::joinPath(common::homeDirectory(), ".config/systemd/user");
}

bool isUserConfigurationDirectory(std::string_view directory) {
  constexpr std::string_view suffix = "/systemd/user";
  return directory.size() > suffix.size() &&
         directory.substr(directory.size() - suffix.size()) == suffix;
}

// Where the manager reads the user's own units: the first ".../systemd/user" of its UnitPath
// (the control, transient and generator directories come before it), which follows the
// manager's XDG_CONFIG_HOME, not ours.
Result<std::string> unitDirectory(UserManager& manager) {
  auto directories = manager.unitPath();
  if (!directories) return common::fail(directories.error());
  for (const auto& directory : *directories) {
    if (isUserConfigurationDirectory(directory)) return directory;
  }
  return defaultUnitDirectory();
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The same file, however each path spells it (links, "//", "/./").
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Transitional states such as "activating" and "deactivating" count as running, so a unit between
// two restarts is still stopped on unload.
bool runsSomething(const UnitStatus& status) {
  return status.activeState != "inactive" && status.activeState != "failed";
}

// ExitTimeOut as the unit carries it: UINT64_MAX ("infinity") is no limit, spelled 0.
int exitTimeoutOf(const UnitStatus& status) {
  if (status.timeoutStopUsec == UINT64_MAX) return 0;
  auto usec = std::chrono::microseconds(status.timeoutStopUsec);
  return static_cast<int>(std::chrono::ceil<seconds>(usec).count());
}

// Stops the unit, then forgets it: the unit file goes and the manager is told.
Result<void> unload(UserManager& manager, const std::string& label, const std::string& path) {
  std::string unit = unitName(label);
  auto before = manager.status(unit);
  if (before && runsSomething(*before)) {
    int exitTimeout = exitTimeoutOf(*before);
    auto stop = manager.stop(unit, stopWait(exitTimeout) + kStopSlack);
    if (!stop) {
      if (stopWaitCoversTimeout(exitTimeout)) return common::fail(stop.error());
      return stillStopping(label, exitTimeout);
    }
    auto after = manager.status(unit);
    if (!after) return common::fail(after.error());
    if (runsSomething(*after)) return failWith(kGeneralFailure, "agent " + label + " did not stop");
  }
  (void)manager.disable(unit);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return failWith(kGeneralFailure, "cannot remove " + path);
  }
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

Result<UnitLoad> bootstrapUnit(UserManager& manager, const AgentDescription& description,
                               const std::string& source) {
  auto text = unitFileText(description, source);
  if (!text) return common::fail(text.error());
  std::string unit = unitName(description.label);
  auto directory = unitDirectory(manager);
  if (!directory) return common::fail(directory.error());
  std::string path = common::joinPath(*directory, unit);
  auto current = manager.status(unit);
  if (!current) return common::fail(current.error());
  if (exists(path) || runsSomething(*current)) {
    return failWith(kAlreadyLoaded, "agent " + description.label + " is already loaded");
  }
  if (auto made = makePrivateDirectories(*directory); !made) {
    return UnitLoad{false, made.error().message};
  }
  if (auto written = replaceFile(path, *text); !written) return common::fail(written.error());

  auto undo = [&](Failure failure) -> Result<UnitLoad> {
    (void)unload(manager, description.label, path);
    return common::fail(std::move(failure));
  };
  if (auto reload = manager.reload(); !reload) return undo(reload.error());
  auto loaded = manager.status(unit);
  if (!loaded) return undo(loaded.error());
  if (loaded->loadState != "loaded" || !sameFile(loaded->fragmentPath, path)) {
    std::string why = "the user's systemd does not load " + unit + " from " + path + " (" +
                      loaded->loadState + ")";
    if (auto undone = unload(manager, description.label, path); !undone) {
      return common::fail(undone.error());
    }
    return UnitLoad{false, why};
  }
  if (!startsAtLoad(description)) return UnitLoad{};
  if (auto enable = manager.enable(unit); !enable) return undo(enable.error());
  if (auto start = manager.start(unit, kStartPatience); !start) {
    return undo(Failure{kGeneralFailure,
                        "agent " + description.label + " did not start: " + start.error().message});
  }
  return UnitLoad{};
}

Result<void> bootoutUnit(UserManager& manager, const std::string& label) {
  auto directory = unitDirectory(manager);
  if (!directory) return common::fail(directory.error());
  std::string path = common::joinPath(*directory, unitName(label));
  auto status = manager.status(unitName(label));
  if (!status) return common::fail(status.error());
  if (!exists(path) && !runsSomething(*status)) {
    manager.resetFailed(unitName(label));
    return notLoaded(label);
  }
  return unload(manager, label, path);
}

bool removeUnitFiles(const std::string& label) {
  std::string directory = defaultUnitDirectory();
  std::string wants = common::joinPath(directory, "default.target.wants/" + unitName(label));
  struct stat info {};
  if (::lstat(wants.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(wants.c_str());
  return ::unlink(common::joinPath(directory, unitName(label)).c_str()) == 0;
}

Result<std::string> printUnit(UserManager& manager, uid_t uid, const std::string& label) {
  std::string unit = unitName(label);
  auto directory = unitDirectory(manager);
  if (!directory) return common::fail(directory.error());
  auto status = manager.status(unit);
  if (!status) return common::fail(status.error());
  if (!exists(common::joinPath(*directory, unit)) && !runsSomething(*status)) {
    return notLoaded(label);
  }
  AgentReport report{stateWord(*status), status->mainPid, status->sourcePath, {}};
  report.details = {{"unit", unit},
                    {"active state", status->activeState + " (" + status->subState + ")"},
                    {"restarts", std::to_string(status->restarts)}};
  if (auto exit = describeExit(*status); !exit.empty())
    report.details.push_back({"last exit", exit});
  return formatReport(uid, label, report);
}

}  // namespace launchd
