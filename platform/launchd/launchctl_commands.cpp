#include "platform/launchd/launchctl_commands.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <thread>

#include "common/paths.h"
#include "platform/launchd/agent_description.h"
#include "platform/launchd/agent_registry.h"
#include "platform/launchd/autostart.h"
#include "platform/launchd/supervisor.h"

namespace launchd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kPollInterval(20);
// Beyond the program's own stop time, how long the supervisor may take to wind down.
constexpr seconds kSupervisorSlack(3);

const char* const kUsageText =
    "usage: launchctl bootstrap gui/<uid> <plist> | bootout gui/<uid>/<label> | "
    "print gui/<uid>/<label>";

Result<uid_t> parseUid(std::string_view text, std::string_view target) {
  unsigned long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > UINT_MAX) {
    return failWith(kUsage, "malformed target: " + std::string(target));
  }
  auto uid = static_cast<uid_t>(value);
  if (uid != ::geteuid()) {
    return failWith(kGeneralFailure, "domain gui/" + std::to_string(uid) +
                                         " is not this user's (gui/" +
                                         std::to_string(::geteuid()) + ")");
  }
  return uid;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return common::standardizePath(path);
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return common::standardizePath(path);
  cwd.resize(cwd.find('\0'));
  return common::standardizePath(common::joinPath(cwd, path));
}

std::optional<std::string> ownExecutable() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<size_t>(n));
  return path;
}

bool processGone(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return true;
  // A zombie no longer runs anything; its parent reaps it in its own time.
  std::string stat;
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (file == nullptr) return true;
  char buffer[512];
  size_t n = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  stat.assign(buffer, n);
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

template <typename Condition>
bool waitFor(Condition condition, Clock::duration limit) {
  auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

common::Unexpected<Failure> notLoaded(const std::string& label) {
  return failWith(kNotLoaded, "no agent " + label + " is loaded");
}

// The lock is held, so a supervisor lives; a bootstrap still starting it may not have
// written the state yet.
Result<AgentState> loadedState(const AgentFiles& files, const std::string& label) {
  std::optional<AgentState> state;
  waitFor([&] { return (state = readAgentState(files)).has_value(); }, seconds(2));
  if (!state) return failWith(kGeneralFailure, "cannot read the state of " + label);
  return *state;
}

// Waits until this process holds the label's lock, which its supervisor keeps until it exits.
std::optional<LockAttempt> waitForLock(const AgentFiles& files, Clock::duration limit) {
  std::optional<LockAttempt> acquired;
  waitFor(
      [&] {
        auto attempt = tryLock(files, false);
        if (attempt && !attempt->held) acquired = std::move(*attempt);
        return acquired.has_value() || !attempt;
      },
      limit);
  return acquired;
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
    return failWith(kBadDescription, "invalid agent description: program " + program +
                                         " is not an executable file");
  }
  auto self = ownExecutable();
  if (!self) return failWith(kGeneralFailure, "cannot find this launchctl's own path");

  AgentFiles files = agentFiles(description->label);
  auto attempt = tryLock(files, true);
  if (!attempt) return common::fail(attempt.error());
  if (attempt->held) {
    return failWith(kAlreadyLoaded, "agent " + description->label + " is already loaded");
  }
  auto entry = writeAutostartEntry(
      description->label, {*self, "bootstrap", "gui/" + std::to_string(*uid), path});
  if (!entry) {
    removeAgentFiles(files);
    return common::fail(entry.error());
  }
  auto supervisor = startSupervisor(*description, path, files, std::move(attempt->fd));
  if (!supervisor) {
    removeAutostartEntry(description->label);
    return common::fail(supervisor.error());
  }
  return {};
}

Result<void> bootout(std::string_view service) {
  auto target = parseServiceTarget(service);
  if (!target) return common::fail(target.error());
  AgentFiles files = agentFiles(target->label);
  auto attempt = tryLock(files, false);
  if (!attempt) return common::fail(attempt.error());
  if (!attempt->held) {
    // A supervisor that died without being booted out leaves its files behind.
    if (attempt->fd) removeAgentFiles(files);
    removeAutostartEntry(target->label);
    return notLoaded(target->label);
  }
  auto state = loadedState(files, target->label);
  if (!state) return common::fail(state.error());

  ::kill(state->supervisorPid, SIGTERM);
  auto lock = waitForLock(files, seconds(state->exitTimeout) + kSupervisorSlack);
  if (!lock) {
    // The supervisor is stuck: take the program's group and the supervisor down by force.
    if (state->programPid > 0) ::kill(-state->programPid, SIGKILL);
    ::kill(state->supervisorPid, SIGKILL);
    lock = waitForLock(files, kSupervisorSlack);
  }
  if (!lock) return failWith(kGeneralFailure, "agent " + target->label + " did not stop");
  waitFor([&] { return processGone(state->programPid) && processGone(state->supervisorPid); },
          kSupervisorSlack);
  removeAgentFiles(files);
  removeAutostartEntry(target->label);
  return {};
}

Result<std::string> print(std::string_view service) {
  auto target = parseServiceTarget(service);
  if (!target) return common::fail(target.error());
  AgentFiles files = agentFiles(target->label);
  auto attempt = tryLock(files, false);
  if (!attempt) return common::fail(attempt.error());
  if (!attempt->held) return notLoaded(target->label);
  auto state = loadedState(files, target->label);
  if (!state) return common::fail(state.error());
  std::string report = "gui/" + std::to_string(target->uid) + "/" + target->label + " = {\n";
  report += "\tstate = " + state->status + "\n";
  if (state->programPid > 0) report += "\tpid = " + std::to_string(state->programPid) + "\n";
  report += "\tpath = " + state->plist + "\n";
  report += "\truns = " + std::to_string(state->runs) + "\n";
  if (!state->lastExit.empty()) report += "\tlast exit = " + state->lastExit + "\n";
  report += "\tsupervisor = " + std::to_string(state->supervisorPid) + "\n";
  report += "}\n";
  return report;
}

Result<std::string> runLaunchctl(const std::vector<std::string>& arguments) {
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
