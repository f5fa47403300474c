#pragma once
// The agent description: the property list that tells the supervisor what to run and how.

#include <sys/types.h>

#include <chrono>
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
  int exitTimeout = 5;        // seconds between SIGTERM and SIGKILL when stopping; 0: no limit
  std::optional<std::string> standardOutPath;
  std::optional<std::string> standardErrorPath;
  std::optional<std::string> processType;  // launchd's scheduling class, e.g. "Background"
};

/// Whether the agent starts as soon as it is loaded (and, where a login loads it, at login):
/// launchd starts a KeepAlive job at load too.
inline bool startsAtLoad(const AgentDescription& description) {
  return description.runAtLoad || description.keepAlive;
}

/// How long bootout waits for an agent to stop: its ExitTimeOut, but never more than a minute,
/// also when it has no limit; what is still stopping then is reported, not waited for.
inline constexpr std::chrono::seconds kMaxStopWait(60);
std::chrono::seconds stopWait(int exitTimeout);

/// Whether bootout's wait covers the whole ExitTimeOut, after which the program is killed.
inline bool stopWaitCoversTimeout(int exitTimeout) {
  return exitTimeout > 0 && std::chrono::seconds(exitTimeout) <= kMaxStopWait;
}

/// What bootout says when its wait did not cover the ExitTimeOut and the agent still stops.
common::Unexpected<Failure> stillStopping(const std::string& label, int exitTimeout);

/// The longest label: its longest file name ("<label>.service", "<label>.desktop") within the
/// atomic write's temporary name (".<name>.<uuid>.tmp", 42 bytes more) fits NAME_MAX (255).
inline constexpr std::size_t kMaxLabelBytes = 255 - 42 - 8;

/// A label names files of the agent layer, so it is kept to a safe file-name alphabet:
/// letters, digits, ".", "-", "_", not starting with ".", at most kMaxLabelBytes bytes.
bool isValidLabel(std::string_view label);

/// A name a shell can export: a letter or "_", then letters, digits and "_". The user's systemd
/// drops any other name silently, so both backends refuse it.
bool isEnvironmentName(std::string_view name);

/// Parses an XML property list (the binary form is refused). kBadDescription with a message naming
/// the key at fault for anything missing, of the wrong type or out of range.
Result<AgentDescription> parseAgentDescription(std::string_view bytes);

/// Reads (at most 1 MiB) and parses the file at `path`.
Result<AgentDescription> readAgentDescription(const std::string& path);

}  // namespace launchd
