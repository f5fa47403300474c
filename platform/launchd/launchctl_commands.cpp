#include "platform/launchd/launchctl_commands.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include "common/paths.h"
#include "platform/launchd/agent_description.h"
#include "platform/launchd/supervised_agent.h"
#include "platform/launchd/systemd_agent.h"
#include "platform/launchd/unit_cgroup.h"
#include "platform/launchd/user_manager.h"

namespace launchd {
namespace {

const char* const kUsageText =
    "usage: launchctl bootstrap gui/<uid> <plist> | bootout gui/<uid>/<label> | "
    "print gui/<uid>/<label>";

Result<uid_t> parseUid(std::string_view text, std::string_view target) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits, so "501x" fails on the end check. The upper bound comes before
  // the cast because 4294967296 would otherwise wrap to 0, the uid of root.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > UINT_MAX) {
    return failWith(kUsage, "malformed target: " + std::string(target));
  }
  auto uid = static_cast<uid_t>(value);
  if (uid != ::geteuid()) {
    return failWith(kGeneralFailure, "domain gui/" + std::to_string(uid) +
                                         " is not this user's (gui/" + std::to_string(::geteuid()) +
                                         ")");
  }
  return uid;
}

// The path is recorded in the agent's state and in the autostart command, both used later from
// other working directories, so a relative one is resolved here.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return common::standardizePath(path);
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return common::standardizePath(path);
  // The buffer is PATH_MAX bytes long; cut it at getcwd's terminator, or the padding would become
  // part of the path.
  cwd.resize(cwd.find('\0'));
  return common::standardizePath(common::joinPath(cwd, path));
}

std::optional<std::string> ownExecutable() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and truncates silently, so a result that fills the buffer counts
  // as cut off.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<size_t>(n));
  return path;
}

using std::chrono::seconds;

// Each command's own time limit, which bounds every call to the user's systemd too: a
// manager that stopped answering must not hold a command for long. A start waits 20 s for its
// job, a stop its ExitTimeOut up to a minute, both with room for the calls around them.
constexpr seconds kBootstrapLimit(30);
constexpr seconds kBootoutLimit = kMaxStopWait + seconds(30);
constexpr seconds kPrintLimit(15);

// The user's systemd when it runs, else our supervisor. LUMO_LAUNCHCTL_BACKEND=supervisor
// chooses the supervisor even then (tests of it on a machine whose user runs systemd).
Result<std::optional<UserManager>> userManager(uid_t uid, seconds limit) {
  const char* forced = std::getenv("LUMO_LAUNCHCTL_BACKEND");
  if (forced != nullptr && std::string_view(forced) == "supervisor") {
    return std::optional<UserManager>();
  }
  return UserManager::connect(uid, UserManager::Clock::now() + limit);
}

}  // namespace

Result<uid_t> parseDomainTarget(std::string_view target) {
  constexpr std::string_view prefix = "gui/";
  if (target.substr(0, prefix.size()) != prefix) {
    return failWith(kUsage, "malformed target: " + std::string(target));
  }
  return parseUid(target.substr(prefix.size()), target);
}

Result<ServiceTarget> parseServiceTarget(std::string_view target) {
  // Splitting at the last slash turns "gui/501/demo" into "gui/501" and "demo". With "gui/501"
  // alone the domain part is just "gui", which parseDomainTarget rejects, and "gui/501/a/b" fails
  // in parseUid on "501/a".
  auto slash = target.rfind('/');
  if (slash == std::string_view::npos) {
    return failWith(kUsage, "malformed target: " + std::string(target));
  }
  auto uid = parseDomainTarget(target.substr(0, slash));
  if (!uid) return common::fail(uid.error());
  std::string label(target.substr(slash + 1));
  if (!isValidLabel(label)) return failWith(kUsage, "malformed label: " + label);
  return ServiceTarget{*uid, label};
}

Result<void> bootstrap(std::string_view domain, const std::string& plist) {
  auto uid = parseDomainTarget(domain);
  if (!uid) return common::fail(uid.error());
  std::string path = absolutePath(plist);
  auto description = readAgentDescription(path);
  if (!description) return common::fail(description.error());
  const std::string& program = description->programArguments.front();
  if (!common::isExecutableFile(program)) {
    return failWith(kBadDescription,
                    "invalid agent description: program " + program + " is not an executable file");
  }
  auto manager = userManager(*uid, kBootstrapLimit);
  if (!manager) return common::fail(manager.error());
  if (*manager) {
    // An agent our supervisor still runs from an earlier load counts as loaded here too.
    if (auto supervised = printSupervised(*uid, description->label); supervised) {
      return failWith(kAlreadyLoaded, "agent " + description->label + " is already loaded");
    }
    auto load = bootstrapUnit(**manager, *description, path);
    if (!load) return common::fail(load.error());
    if (load->loaded) return {};
    // Said on standard error, which the installer keeps in its log.
    std::cerr << "launchctl: " << load->whyNot << "; " << description->label
              << " runs under launchctl's own supervisor instead\n";
  }
  auto self = ownExecutable();
  if (!self) return failWith(kGeneralFailure, "cannot find this launchctl's own path");
  return bootstrapSupervised(*uid, *description, path, *self);
}

Result<void> bootout(std::string_view service) {
  auto target = parseServiceTarget(service);
  if (!target) return common::fail(target.error());
  auto connected = userManager(target->uid, kBootoutLimit);
  if (!connected) return common::fail(connected.error());
  auto& manager = *connected;
  if (!manager) {
    auto supervised = bootoutSupervised(target->label);
    bool unitRemoved = removeUnitFiles(target->label);
    // A manager that died leaves its units' processes running in their cgroups.
    auto leftOver = stopLeftInUnitCgroup(target->uid, target->label);
    if (!leftOver) return common::fail(leftOver.error());
    if (!supervised && supervised.error().status == kNotLoaded && (unitRemoved || *leftOver)) {
      return {};
    }
    return supervised;
  }
  // Both places: an agent loaded before the user's systemd ran must not survive an unload.
  auto supervised = bootoutSupervised(target->label);
  auto unit = bootoutUnit(*manager, target->label);
  if (!unit && unit.error().status != kNotLoaded) return unit;
  if (!supervised && supervised.error().status != kNotLoaded) return supervised;
  if (!unit && !supervised) return unit;
  return {};
}

Result<std::string> print(std::string_view service) {
  auto target = parseServiceTarget(service);
  if (!target) return common::fail(target.error());
  auto connected = userManager(target->uid, kPrintLimit);
  if (!connected) return common::fail(connected.error());
  auto& manager = *connected;
  if (!manager) return printSupervised(target->uid, target->label);
  auto unit = printUnit(*manager, target->uid, target->label);
  if (unit || unit.error().status != kNotLoaded) return unit;
  return printSupervised(target->uid, target->label);
}

Result<std::string> runLaunchctl(const std::vector<std::string>& arguments) {
  // The argument count must match exactly; a missing or extra argument ends in the usage message.
  if (arguments.size() == 3 && arguments[0] == "bootstrap") {
    auto done = bootstrap(arguments[1], arguments[2]);
    if (!done) return common::fail(done.error());
    return std::string();
  }
  if (arguments.size() == 2 && arguments[0] == "bootout") {
    auto done = bootout(arguments[1]);
    if (!done) return common::fail(done.error());
    return std::string();
  }
  if (arguments.size() == 2 && arguments[0] == "print") return print(arguments[1]);
  return failWith(kUsage, kUsageText);
}

}  // namespace launchd
