/*
 * Keeps a lock file and a JSON state file per label under the home directory. The paths come from
 * agentFiles, and the other file functions take them from there. The lock is an flock, so it
 * belongs to the open descriptor that tryLock hands back and ends when the last copy of that
 * descriptor is closed. The state is one JSON object, and the two identity functions turn a record
 * into what stillRunning compares before a recorded pid is signalled.
 */
#include "platform/launchd/agent_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/json.h"
#include "common/paths.h"
#include "common/regular_file.h"
#include "platform/launchd/user_directories.h"

namespace launchd {
namespace {

constexpr size_t kMaxStateBytes = 65536;

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A missing key or a non-integer value gives 0, which readAgentState relies on to reject a record
// without a supervisor pid.
template <typename T>
T integerMember(const common::Json& object, const char* key) {
  const common::Json* value = common::member(object, key);
  return value != nullptr && value->is_number_integer() ? value->get<T>() : T{};
}

std::string stringMember(const common::Json& object, const char* key) {
  const common::Json* value = common::member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

AgentFiles agentFiles(const std::string& label) {
  AgentFiles files;
  files.directory = common::joinPath(common::homeDirectory(), ".local/state/lumoGauge/launchd");
  files.lock = common::joinPath(files.directory, label + ".lock");
  files.state = common::joinPath(files.directory, label + ".state");
  return files;
}

Result<LockAttempt> tryLock(const AgentFiles& files, bool create) {
  if (create) {
    if (auto made = makePrivateDirectories(files.directory); !made)
      return common::fail(made.error());
  }
  // O_NOFOLLOW makes the open fail when the lock's name is a symbolic link. O_CLOEXEC keeps the
  // descriptor, and the lock with it, from passing to a program started by exec.
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  // A holder may remove the files and a new one create them between our open and our flock;
  // a few rounds settle that.
  for (int round = 0; round < 100; ++round) {
    common::UniqueFd fd(::open(files.lock.c_str(), flags, 0600));
    if (!fd) {
      if (errno == ENOENT && !create) return LockAttempt{};
      return failWith(kGeneralFailure, "cannot open " + files.lock + ": " + std::strerror(errno));
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return LockAttempt{common::UniqueFd(), true};
      // An interrupted flock uses up a round and starts again from a fresh open.
      if (errno == EINTR) continue;
      return failWith(kGeneralFailure, "cannot lock " + files.lock + ": " + std::strerror(errno));
    }
    struct stat held {};
    struct stat named {};
    // The name is looked up only after flock succeeds. Say we opened inode 10, its holder unlinked
    // it and another process created inode 11: our lock on 10 would succeed yet exclude nobody who
    // opens the path now. A mismatch closes the descriptor at the end of the round and tries
    // again.
    bool nameExists = ::lstat(files.lock.c_str(), &named) == 0;
    if (!nameExists && !create) return LockAttempt{};
    if (nameExists && ::fstat(fd.get(), &held) == 0 && sameFile(held, named)) {
      return LockAttempt{std::move(fd), false};
    }
  }
  return failWith(kGeneralFailure, "cannot lock " + files.lock + ": it keeps being replaced");
}

// The state goes first, while the lock's name still keeps others out. Once that name is gone, a
// newcomer can create its own lock and state, and a later unlink of the state would delete the
// newcomer's.
void removeAgentFiles(const AgentFiles& files) {
  ::unlink(files.state.c_str());
  ::unlink(files.lock.c_str());
}

Result<void> writeAgentState(const AgentFiles& files, const AgentState& state) {
  common::Json object = {{"label", state.label},
                         {"plist", state.plist},
                         {"supervisorPid", state.supervisorPid},
                         {"supervisorStartTime", state.supervisorStartTime},
                         {"programPid", state.programPid},
                         {"programStartTime", state.programStartTime},
                         {"bootId", state.bootId},
                         {"status", state.status},
                         {"runs", state.runs},
                         {"exitTimeout", state.exitTimeout},
                         {"lastExit", state.lastExit}};
  auto text = common::dumpJson(object);
  if (!text) return failWith(kGeneralFailure, "cannot encode the agent state");
  return replaceFile(files.state, *text + "\n");
}

std::optional<AgentState> readAgentState(const AgentFiles& files) {
  auto bytes = common::readRegularFile(files.state, kMaxStateBytes);
  if (!bytes) return std::nullopt;
  auto object = common::parseJsonObject(*bytes);
  if (!object) return std::nullopt;
  AgentState state;
  state.label = stringMember(*object, "label");
  state.plist = stringMember(*object, "plist");
  state.supervisorPid = integerMember<pid_t>(*object, "supervisorPid");
  state.supervisorStartTime = integerMember<unsigned long long>(*object, "supervisorStartTime");
  state.programPid = integerMember<pid_t>(*object, "programPid");
  state.programStartTime = integerMember<unsigned long long>(*object, "programStartTime");
  state.bootId = stringMember(*object, "bootId");
  state.status = stringMember(*object, "status");
  state.runs = integerMember<long long>(*object, "runs");
  state.exitTimeout = integerMember<int>(*object, "exitTimeout");
  state.lastExit = stringMember(*object, "lastExit");
  // Only the supervisor pid is required. A programPid of 0 is a normal record, of a program that
  // is not running.
  if (state.supervisorPid <= 0) return std::nullopt;
  return state;
}

ProcessIdentity supervisorIdentity(const AgentState& state) {
  return {state.supervisorPid, state.supervisorStartTime, state.bootId};
}

ProcessIdentity programIdentity(const AgentState& state) {
  return {state.programPid, state.programStartTime, state.bootId};
}

}  // namespace launchd
