#include "platform/launchd/supervised_agent.h"

#include <signal.h>

#include <chrono>
#include <optional>

#include "platform/launchd/agent_registry.h"
#include "platform/launchd/agent_report.h"
#include "platform/launchd/autostart.h"
#include "platform/launchd/polling.h"
#include "platform/launchd/process_identity.h"
#include "platform/launchd/supervisor.h"

namespace launchd {
namespace {

using std::chrono::seconds;

// Beyond the program's own stop time, how long the supervisor may take to wind down.
constexpr seconds kSupervisorSlack(3);

// The lock is held, so a supervisor lives; a bootstrap still starting it may not have
// written the state yet.
Result<AgentState> loadedState(const AgentFiles& files, const std::string& label) {
  std::optional<AgentState> state;
  waitFor([&] { return (state = readAgentState(files)).has_value(); }, seconds(2));
  if (!state) return failWith(kGeneralFailure, "cannot read the state of " + label);
  return *state;
}

// Waits until this process holds the label's lock, which its supervisor keeps until it exits.
std::optional<LockAttempt> waitForLock(const AgentFiles& files,
                                       std::chrono::steady_clock::duration limit) {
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

// A program whose supervisor is gone, as the state file recorded it and only while that
// record still names the running process.
std::optional<AgentState> orphanedProgram(const AgentFiles& files) {
  auto state = readAgentState(files);
  if (!state || state->programPid <= 0 || !stillRunning(programIdentity(*state))) {
    return std::nullopt;
  }
  return state;
}

common::Unexpected<Failure> didNotStop(const std::string& label) {
  return failWith(kGeneralFailure, "agent " + label + " did not stop");
}

// Stops the recorded program's group as its supervisor would have.
Result<void> stopProgram(const AgentState& state) {
  ProcessIdentity program = programIdentity(state);
  if (!stillRunning(program)) return {};
  ::kill(-program.pid, SIGTERM);
  auto gone = [&] { return !stillRunning(program); };
  if (waitFor(gone, stopWait(state.exitTimeout))) return {};
  if (!stopWaitCoversTimeout(state.exitTimeout))
    return stillStopping(state.label, state.exitTimeout);
  if (stillRunning(program)) ::kill(-program.pid, SIGKILL);
  if (waitFor(gone, kSupervisorSlack)) return {};
  return didNotStop(state.label);
}

}  // namespace

Result<void> bootstrapSupervised(uid_t uid, const AgentDescription& description,
                                 const std::string& source, const std::string& self) {
  AgentFiles files = agentFiles(description.label);
  auto attempt = tryLock(files, true);
  if (!attempt) return common::fail(attempt.error());
  if (attempt->held || orphanedProgram(files)) {
    return failWith(kAlreadyLoaded, "agent " + description.label + " is already loaded");
  }
  auto entry = writeAutostartEntry(description.label,
                                   {self, "bootstrap", "gui/" + std::to_string(uid), source});
  if (!entry) {
    removeAgentFiles(files);
    return common::fail(entry.error());
  }
  auto supervisor = startSupervisor(description, source, files, std::move(attempt->fd));
  if (!supervisor) {
    removeAutostartEntry(description.label);
    return common::fail(supervisor.error());
  }
  return {};
}

Result<void> bootoutSupervised(const std::string& label) {
  AgentFiles files = agentFiles(label);
  auto attempt = tryLock(files, false);
  if (!attempt) return common::fail(attempt.error());
  if (!attempt->held) {
    // No supervisor: it may have died (SIGKILL, the OOM killer) and left its program.
    auto orphan = orphanedProgram(files);
    if (orphan) {
      if (auto stopped = stopProgram(*orphan); !stopped) return stopped;
    }
    if (attempt->fd) removeAgentFiles(files);
    removeAutostartEntry(label);
    if (!orphan) return notLoaded(label);
    return {};
  }
  auto state = loadedState(files, label);
  if (!state) return common::fail(state.error());
  ProcessIdentity supervisor = supervisorIdentity(*state);
  if (!stillRunning(supervisor)) {
    return failWith(kGeneralFailure, "the state of " + label + " does not name its supervisor");
  }
  ::kill(supervisor.pid, SIGTERM);
  auto lock = waitForLock(files, stopWait(state->exitTimeout) + kSupervisorSlack);
  // Still within the program's own time to stop: the supervisor is not stuck, only patient.
  if (!lock && !stopWaitCoversTimeout(state->exitTimeout)) {
    return stillStopping(label, state->exitTimeout);
  }
  if (!lock) {
    // The supervisor is stuck: take it down by force, and its program with it.
    if (stillRunning(supervisor)) ::kill(supervisor.pid, SIGKILL);
    lock = waitForLock(files, kSupervisorSlack);
  }
  if (!lock) return didNotStop(label);
  if (auto stopped = stopProgram(*state); !stopped) return stopped;
  waitFor([&] { return !stillRunning(supervisor); }, kSupervisorSlack);
  removeAgentFiles(files);
  removeAutostartEntry(label);
  return {};
}

Result<std::string> printSupervised(uid_t uid, const std::string& label) {
  AgentFiles files = agentFiles(label);
  auto attempt = tryLock(files, false);
  if (!attempt) return common::fail(attempt.error());
  std::optional<AgentState> state;
  bool orphaned = false;
  if (attempt->held) {
    auto loaded = loadedState(files, label);
    if (!loaded) return common::fail(loaded.error());
    state = *loaded;
  } else {
    state = orphanedProgram(files);
    if (!state) return notLoaded(label);
    orphaned = true;
  }
  AgentReport report{orphaned ? "running without its supervisor" : state->status,
                     state->programPid,
                     state->plist,
                     {}};
  report.details.push_back({"runs", std::to_string(state->runs)});
  if (!state->lastExit.empty()) report.details.push_back({"last exit", state->lastExit});
  if (!orphaned) report.details.push_back({"supervisor", std::to_string(state->supervisorPid)});
  return formatReport(uid, label, report);
}

}  // namespace launchd
