#include "common/spawn.h"

#include <cerrno>
#include <csignal>

namespace common {

std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> strings;
  strings.reserve(environment.size());
  for (const auto& [name, value] : environment) strings.push_back(name + "=" + value);
  return strings;
}

void restoreDefaultSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

SpawnPlan::SpawnPlan() {
  actionsReady_ = posix_spawn_file_actions_init(&actions_) == 0;
  attributesReady_ = posix_spawnattr_init(&attributes_) == 0;
  failed_ = !actionsReady_ || !attributesReady_;
}

SpawnPlan::~SpawnPlan() {
  if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
  if (attributesReady_) posix_spawnattr_destroy(&attributes_);
}

void SpawnPlan::record(int status) {
  if (status != 0) failed_ = true;
}

void SpawnPlan::addFlags(short flags) {
  flags_ = static_cast<short>(flags_ | flags);
  if (attributesReady_) record(posix_spawnattr_setflags(&attributes_, flags_));
}

void SpawnPlan::dup2(int from, int to) {
  if (actionsReady_) record(posix_spawn_file_actions_adddup2(&actions_, from, to));
}

void SpawnPlan::open(int fd, const std::string& path, int flags, mode_t mode) {
  if (actionsReady_)
    record(posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, mode));
}

void SpawnPlan::closeFrom(int lowest) {
  if (actionsReady_) record(posix_spawn_file_actions_addclosefrom_np(&actions_, lowest));
}

void SpawnPlan::chdir(const std::string& directory) {
  if (actionsReady_) record(posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()));
}

void SpawnPlan::newProcessGroup() {
  if (attributesReady_) record(posix_spawnattr_setpgroup(&attributes_, 0));
  addFlags(POSIX_SPAWN_SETPGROUP);
}

void SpawnPlan::newSession() {
  addFlags(POSIX_SPAWN_SETSID);
}

void SpawnPlan::defaultSignals() {
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (attributesReady_) {
    record(posix_spawnattr_setsigdefault(&attributes_, &all));
    record(posix_spawnattr_setsigmask(&attributes_, &none));
  }
  addFlags(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

Result<pid_t, int> SpawnPlan::spawn(const std::string& path, const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment) {
  if (failed_) return fail(EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  env.reserve(environment.size() + 1);
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  int status = posix_spawn(&pid, path.c_str(), &actions_, &attributes_, args.data(), env.data());
  if (status != 0) return fail(status);
  return pid;
}

}  // namespace common
