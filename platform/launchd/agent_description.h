#pragma once
// The agent description: the property list that tells the supervisor what to run and how.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launchd/failure.h"

namespace launchd {

/// The keys this agent layer honours; any other key is ignored.
struct AgentDescription {
  std::string label;
  std::vector<std::string> programArguments;       // [0] is an absolute path, never searched
  std::map<std::string, std::string> environment;  // the program's whole environment
  std::optional<mode_t> umask;                     // absent: the caller's umask is kept
  bool runAtLoad = false;
  bool keepAlive = false;     // restart whenever the program exits
  int throttleInterval = 10;  // seconds between two starts, at least 1
  int exitTimeout = 5;        // seconds between SIGTERM and SIGKILL when stopping
  std::optional<std::string> standardOutPath;
  std::optional<std::string> standardErrorPath;
  std::optional<std::string> processType;  // launchd's scheduling class, e.g. "Background"
};

/// Whether the agent starts as soon as it is loaded (and, where a login loads it, at login):
/// launchd starts a KeepAlive job at load too.
inline bool startsAtLoad(const AgentDescription& description) {
  return description.runAtLoad || description.keepAlive;
}

/// A label names files of the agent layer, so it is kept to a safe file-name alphabet:
/// letters, digits, ".", "-", "_", not starting with ".", at most 255 bytes.
bool isValidLabel(std::string_view label);

/// Parses an XML or binary property list. kBadDescription with a message naming the key at
/// fault for anything missing, of the wrong type or out of range.
Result<AgentDescription> parseAgentDescription(std::string_view bytes);

/// Reads (at most 1 MiB) and parses the file at `path`.
Result<AgentDescription> readAgentDescription(const std::string& path);

}  // namespace launchd
