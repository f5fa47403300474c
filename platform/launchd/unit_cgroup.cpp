#include "platform/launchd/unit_cgroup.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/launchd/agent_description.h"
#include "platform/launchd/polling.h"
#include "platform/launchd/systemd_unit.h"

namespace launchd {
namespace {

namespace fs = std::filesystem;

// Beyond the program's own stop time, how long SIGKILL may take to empty the cgroups.
constexpr std::chrono::seconds kKillSlack(3);

// The cgroup v2 hierarchy: all of /sys/fs/cgroup, or its "unified" part on a hybrid machine.
std::string cgroupRoot() {
  for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    std::error_code ignored;
    if (fs::exists(std::string(root) + "/cgroup.controllers", ignored)) return root;
  }
  return "";
}

std::vector<pid_t> members(const std::string& cgroup);

// A user manager keeps itself in "init.scope" of its own cgroup, above its units' slices. A
// unit below a manager that lives is that manager's to stop, even one launchctl cannot reach.
bool managerLives(const fs::path& unitCgroup, const fs::path& root) {
  for (fs::path at = unitCgroup.parent_path(); at != root && at.has_relative_path();
       at = at.parent_path()) {
    std::error_code ignored;
    if (fs::is_directory(at / "init.scope", ignored)) return !members(at / "init.scope").empty();
  }
  return false;
}

// The cgroups named `unit` that `uid` owns below `directory` and no living manager holds. A
// directory that goes while it is read (the machine's cgroups come and go all the time) is
// skipped, not the end of the walk.
void collectUnitCgroups(const fs::path& directory, const fs::path& root, uid_t uid,
                        const std::string& unit, std::vector<std::string>& found) {
  std::error_code error;
  fs::directory_iterator entries(directory, fs::directory_options::skip_permission_denied, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& path = entries->path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (path.filename() == unit && info.st_uid == uid && !managerLives(path, root)) {
      found.push_back(path);
    }
    collectUnitCgroups(path, root, uid, unit, found);
  }
}

std::vector<std::string> unitCgroups(uid_t uid, const std::string& unit) {
  std::vector<std::string> found;
  std::string root = cgroupRoot();
  if (!root.empty()) collectUnitCgroups(root, root, uid, unit, found);
  return found;
}

std::vector<pid_t> members(const std::string& cgroup) {
  std::vector<pid_t> pids;
  std::ifstream procs(cgroup + "/cgroup.procs");
  for (long pid = 0; procs >> pid;) {
    if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
  }
  return pids;
}

bool populated(const std::vector<std::string>& cgroups) {
  for (const auto& cgroup : cgroups) {
    if (!members(cgroup).empty()) return true;
  }
  return false;
}

void signalMembers(const std::vector<std::string>& cgroups, int signal) {
  for (const auto& cgroup : cgroups) {
    for (pid_t pid : members(cgroup)) ::kill(pid, signal);
  }
}

}  // namespace

Result<bool> stopLeftInUnitCgroup(uid_t uid, const std::string& label) {
  auto cgroups = unitCgroups(uid, unitName(label));
  if (!populated(cgroups)) return false;
  auto empty = [&] { return !populated(cgroups); };
  signalMembers(cgroups, SIGTERM);
  if (waitFor(empty, stopWait(AgentDescription{}.exitTimeout))) return true;
  // Whatever forks meanwhile is caught by the next round.
  if (waitFor(
          [&] {
            signalMembers(cgroups, SIGKILL);
            return empty();
          },
          kKillSlack)) {
    return true;
  }
  return failWith(kGeneralFailure, "agent " + label + " still runs in " + cgroups.front() +
                                       ", which its systemd left behind, and cannot be stopped");
}

}  // namespace launchd
