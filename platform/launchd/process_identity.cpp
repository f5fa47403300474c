/*
 * Reads a process's start time and the boot id from /proc, so that a pid recorded earlier can be
 * checked against the process holding it now. identify takes the current values, and stillRunning
 * compares them with the record.
 */
#include "platform/launchd/process_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "common/unique_fd.h"

namespace launchd {
namespace {

std::optional<std::string> readProcFile(const std::string& path) {
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

std::string bootId() {
  // Read once per process, as the id stays the same until a reboot. A failed read leaves it empty,
  // and stillRunning then answers false.
  static const std::string id = [] {
    std::string text = readProcFile("/proc/sys/kernel/random/boot_id").value_or("");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }();
  return id;
}

}  // namespace

std::optional<ProcessIdentity> identify(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  auto stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X") return std::nullopt;
  // Field 3 was the state; the start time is field 22.
  std::string field;
  // Skips the 18 fields from 4 to 21, so the next read yields field 22.
  for (int i = 4; i < 22 && fields >> field; ++i) {
  }
  unsigned long long startTime = 0;
  if (!(fields >> startTime)) return std::nullopt;
  return ProcessIdentity{pid, startTime, bootId()};
}

bool stillRunning(const ProcessIdentity& recorded) {
  auto now = identify(recorded.pid);
  return now && now->startTime == recorded.startTime && now->bootId == recorded.bootId &&
         !recorded.bootId.empty();
}

}  // namespace launchd
