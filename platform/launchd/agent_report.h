#pragma once
// What `launchctl print` shows of one agent, in one layout whichever backend runs it.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace launchd {

struct AgentReport {
  std::string state;  // "running", "waiting", "stopped", ...
  pid_t pid = 0;      // 0: no program runs
  std::string path;   // the description it was loaded from; empty: not known
  std::vector<std::pair<std::string, std::string>> details;  // the backend's own, in order
};

/// "gui/<uid>/<label> = {", one tab-indented "name = value" line each, then "}".
std::string formatReport(uid_t uid, const std::string& label, const AgentReport& report);

}  // namespace launchd
