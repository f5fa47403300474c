#pragma once
// posix_spawn with its attributes and file actions owned in one object and freed on every path.

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "common/result.h"

namespace common {

/// "NAME=value" strings for a spawn, in the map's (name) order.
std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& environment);

/// What SpawnPlan::defaultSignals gives a spawned child, for this process itself (a forked
/// child before it execs, a detached daemon): every disposition back to default and an empty
/// mask. Only async-signal-safe calls.
void restoreDefaultSignals();

/// Collects file actions and attributes for one spawn. Every setter records a failure instead
/// of reporting it, so callers set everything up and ask once: `spawn` refuses (EINVAL) when
/// any earlier call failed. Not thread-safe; one plan per spawn.
class SpawnPlan {
 public:
  SpawnPlan();
  ~SpawnPlan();
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  void dup2(int from, int to);
  void open(int fd, const std::string& path, int flags, mode_t mode = 0);
  /// Closes every descriptor from `lowest` up; add it after the dup2 actions.
  void closeFrom(int lowest);
  void chdir(const std::string& directory);
  /// The child leads a new process group whose id is its pid.
  void newProcessGroup();
  /// The child leads a new session (and so a new process group).
  void newSession();
  /// Default dispositions for every signal and an empty mask, so the child never inherits
  /// what the parent ignores or blocks.
  void defaultSignals();

  /// Spawns `path` (no PATH search) with argv and "NAME=value" environment strings.
  /// Returns the pid or the errno value.
  Result<pid_t, int> spawn(const std::string& path, const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment);

 private:
  void record(int status);
  void addFlags(short flags);

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actionsReady_ = false;
  bool attributesReady_ = false;
  bool failed_ = false;
  short flags_ = 0;
};

}  // namespace common
