#include "platform/launchd/agent_description.h"

#include <algorithm>

#include "common/installation/agent_description.h"
#include "common/regular_file.h"

namespace launchd {
namespace {

// Exactly 1048576 bytes still pass. Reading and parsing share the limit, so an oversized file and
// oversized text give the same message.
constexpr size_t kMaxDescriptionBytes = 1 << 20;
// One day. It also fits an int, which the casts in accept rely on.
constexpr uint64_t kMaxSeconds = 86400;

using Decoded = installation::AgentDescription;

common::Unexpected<Failure> bad(std::string_view key, std::string_view problem) {
  // With a key the text reads "Label is missing"; without one, the problem stands alone.
  std::string subject = key.empty() ? "" : std::string(key) + " ";
  return failWith(kBadDescription, "invalid agent description: " + subject + std::string(problem));
}

bool containsNul(const std::string& text) {
  // A std::string can hold a NUL, but C interfaces would take the text as ending there.
  return text.find('\0') != std::string::npos;
}

Result<std::optional<std::string>> optionalPath(const char* key,
                                                const std::optional<std::string>& value) {
  // An absent key is fine and gives an empty optional; only a value that is present can fail.
  if (!value) return std::optional<std::string>();
  if (value->empty() || value->front() != '/' || containsNul(*value)) {
    return bad(key, "must be an absolute path");
  }
  return value;
}

// libplist has no signed integer type: a negative binary integer reads as a huge unsigned
// one, which the range check refuses.
Result<std::optional<uint64_t>> bounded(const char* key, const std::optional<uint64_t>& value,
                                        uint64_t maximum) {
  // The maximum itself is allowed: 86400 passes and 86401 does not.
  if (value && *value > maximum) return bad(key, "is out of range");
  return value;
}

// launchd's own acceptance rules over what the shared decoder read.
Result<AgentDescription> accept(const Decoded& decoded) {
  AgentDescription d;
  if (!decoded.label) return bad("Label", "is missing");
  if (decoded.label->empty()) return bad("Label", "must not be empty");
  if (decoded.label->size() > kMaxLabelBytes) {
    return bad("Label", "is longer than " + std::to_string(kMaxLabelBytes) + " bytes");
  }
  if (!isValidLabel(*decoded.label)) {
    return bad("Label", "may hold only letters, digits, '.', '-' and '_'");
  }
  d.label = *decoded.label;

  if (!decoded.programArguments) return bad("ProgramArguments", "is missing");
  d.programArguments = *decoded.programArguments;
  if (d.programArguments.empty()) return bad("ProgramArguments", "must not be empty");
  for (const auto& argument : d.programArguments) {
    if (containsNul(argument)) return bad("ProgramArguments", "must hold only strings");
  }
  if (d.programArguments.front().empty() || d.programArguments.front().front() != '/') {
    return bad("ProgramArguments", "must start with an absolute program path");
  }

  for (const auto& [name, value] :
       decoded.environmentVariables.value_or(std::map<std::string, std::string>())) {
    if (containsNul(value)) return bad("EnvironmentVariables", "must map names to strings");
    if (!isEnvironmentName(name)) {
      return bad("EnvironmentVariables",
                 "names must be letters, digits and '_', not starting with a digit");
    }
    d.environment[name] = value;
  }

  auto mask = bounded("Umask", decoded.umask, 0777);
  if (!mask) return common::fail(mask.error());
  if (*mask) d.umask = static_cast<mode_t>(**mask);

  auto throttle = bounded("ThrottleInterval", decoded.throttleInterval, kMaxSeconds);
  if (!throttle) return common::fail(throttle.error());
  // A zero interval would restart a failing program as fast as it can fork.
  if (*throttle) d.throttleInterval = std::max(1, static_cast<int>(**throttle));

  auto exitTimeout = bounded("ExitTimeOut", decoded.exitTimeOut, kMaxSeconds);
  if (!exitTimeout) return common::fail(exitTimeout.error());
  if (*exitTimeout) d.exitTimeout = static_cast<int>(**exitTimeout);

  d.runAtLoad = decoded.runAtLoad.value_or(false);
  d.keepAlive = decoded.keepAlive.value_or(false);

  auto out = optionalPath("StandardOutPath", decoded.standardOutPath);
  if (!out) return common::fail(out.error());
  d.standardOutPath = *out;
  auto err = optionalPath("StandardErrorPath", decoded.standardErrorPath);
  if (!err) return common::fail(err.error());
  d.standardErrorPath = *err;

  d.processType = decoded.processType;
  return d;
}

bool isAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::chrono::seconds stopWait(int exitTimeout) {
  if (!stopWaitCoversTimeout(exitTimeout)) return kMaxStopWait;
  return std::chrono::seconds(exitTimeout);
}

common::Unexpected<Failure> stillStopping(const std::string& label, int exitTimeout) {
  return failWith(kGeneralFailure,
                  "agent " + label + " did not stop within " +
                      std::to_string(stopWait(exitTimeout).count()) +
                      " s; its ExitTimeOut lets it take longer, and it is still stopping");
}

bool isValidLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '.') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
  });
}

bool isEnvironmentName(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isAsciiLetterOrDigit(c) || c == '_'; });
}

Result<AgentDescription> parseAgentDescription(std::string_view bytes) {
  // Checked before decoding so that the decoder never sees oversized input, including from callers
  // that did not read a file.
  if (bytes.size() > kMaxDescriptionBytes) return bad("", "not a property list");
  auto decoded = Decoded::decode(bytes);
  if (!decoded) return bad(decoded.error().key, decoded.error().problem);
  return accept(*decoded);
}

Result<AgentDescription> readAgentDescription(const std::string& path) {
  auto bytes = common::readRegularFile(path, kMaxDescriptionBytes);
  if (bytes) return parseAgentDescription(*bytes);
  // All kinds of read error give the same failure code; only the wording differs.
  switch (bytes.error().kind) {
    case common::RegularFileReadError::unopenable:
      return failWith(kBadDescription, "cannot open " + path + " as a regular file");
    case common::RegularFileReadError::tooLarge:
      return bad("", "not a property list");
    default:
      return failWith(kBadDescription, "cannot read " + path);
  }
}

}  // namespace launchd
