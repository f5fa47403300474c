#include "platform/launchd/agent_description.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/unique_fd.h"

namespace launchd {
namespace {

constexpr size_t kMaxDescriptionBytes = 1 << 20;
constexpr uint64_t kMaxSeconds = 86400;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

common::Unexpected<Failure> bad(std::string_view key, std::string_view problem) {
  return failWith(kBadDescription,
                  "invalid agent description: " + std::string(key) + " " + std::string(problem));
}

std::optional<std::string> stringValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* raw = nullptr;
  plist_get_string_val(node, &raw);
  if (raw == nullptr) return std::nullopt;
  std::string value(raw);
  std::free(raw);
  return value;
}

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

Result<std::string> requiredString(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr) return bad(key, "is missing");
  auto value = stringValue(node);
  if (!value) return bad(key, "must be a string");
  if (value->empty()) return bad(key, "must not be empty");
  return *value;
}

Result<std::optional<std::string>> optionalPath(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr) return std::optional<std::string>();
  auto value = stringValue(node);
  if (!value) return bad(key, "must be a string");
  if (value->empty() || value->front() != '/') return bad(key, "must be an absolute path");
  return std::optional<std::string>(*value);
}

Result<bool> optionalBool(plist_t dict, const char* key, bool fallback) {
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr) return fallback;
  if (plist_get_node_type(node) != PLIST_BOOLEAN) return bad(key, "must be a boolean");
  uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

// libplist has no signed integer type: a negative binary integer reads as a huge unsigned
// one, which the range check refuses.
Result<std::optional<uint64_t>> optionalInteger(plist_t dict, const char* key, uint64_t maximum) {
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr) return std::optional<uint64_t>();
  if (plist_get_node_type(node) != PLIST_UINT) return bad(key, "must be an integer");
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  if (value > maximum) return bad(key, "is out of range");
  return std::optional<uint64_t>(value);
}

Result<std::vector<std::string>> programArguments(plist_t dict) {
  plist_t node = plist_dict_get_item(dict, "ProgramArguments");
  if (node == nullptr) return bad("ProgramArguments", "is missing");
  if (plist_get_node_type(node) != PLIST_ARRAY) return bad("ProgramArguments", "must be an array");
  std::vector<std::string> arguments;
  uint32_t count = plist_array_get_size(node);
  for (uint32_t i = 0; i < count; ++i) {
    auto value = stringValue(plist_array_get_item(node, i));
    if (!value || containsNul(*value)) return bad("ProgramArguments", "must hold only strings");
    arguments.push_back(*value);
  }
  if (arguments.empty()) return bad("ProgramArguments", "must not be empty");
  if (arguments.front().empty() || arguments.front().front() != '/') {
    return bad("ProgramArguments", "must start with an absolute program path");
  }
  return arguments;
}

Result<std::map<std::string, std::string>> environment(plist_t dict) {
  std::map<std::string, std::string> result;
  plist_t node = plist_dict_get_item(dict, "EnvironmentVariables");
  if (node == nullptr) return result;
  if (plist_get_node_type(node) != PLIST_DICT) {
    return bad("EnvironmentVariables", "must be a dictionary");
  }
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  std::optional<Failure> problem;
  while (iter != nullptr) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter, &key, &item);
    if (key == nullptr) break;
    std::string name(key);
    std::free(key);
    auto value = stringValue(item);
    if (name.empty() || name.find('=') != std::string::npos || !value || containsNul(*value)) {
      problem = Failure{kBadDescription,
                        "invalid agent description: EnvironmentVariables must map names to strings"};
      break;
    }
    result[name] = *value;
  }
  std::free(iter);
  if (problem) return common::fail(*problem);
  return result;
}

Result<AgentDescription> describe(plist_t dict) {
  AgentDescription d;
  auto label = requiredString(dict, "Label");
  if (!label) return common::fail(label.error());
  if (!isValidLabel(*label)) return bad("Label", "may hold only letters, digits, '.', '-' and '_'");
  d.label = *label;

  auto arguments = programArguments(dict);
  if (!arguments) return common::fail(arguments.error());
  d.programArguments = *arguments;

  auto env = environment(dict);
  if (!env) return common::fail(env.error());
  d.environment = *env;

  auto mask = optionalInteger(dict, "Umask", 0777);
  if (!mask) return common::fail(mask.error());
  if (*mask) d.umask = static_cast<mode_t>(**mask);

  auto throttle = optionalInteger(dict, "ThrottleInterval", kMaxSeconds);
  if (!throttle) return common::fail(throttle.error());
  // A zero interval would restart a failing program as fast as it can fork.
  if (*throttle) d.throttleInterval = std::max(1, static_cast<int>(**throttle));

  auto exitTimeout = optionalInteger(dict, "ExitTimeOut", kMaxSeconds);
  if (!exitTimeout) return common::fail(exitTimeout.error());
  if (*exitTimeout) d.exitTimeout = static_cast<int>(**exitTimeout);

  auto runAtLoad = optionalBool(dict, "RunAtLoad", false);
  if (!runAtLoad) return common::fail(runAtLoad.error());
  d.runAtLoad = *runAtLoad;

  auto keepAlive = optionalBool(dict, "KeepAlive", false);
  if (!keepAlive) return common::fail(keepAlive.error());
  d.keepAlive = *keepAlive;

  auto out = optionalPath(dict, "StandardOutPath");
  if (!out) return common::fail(out.error());
  d.standardOutPath = *out;

  auto err = optionalPath(dict, "StandardErrorPath");
  if (!err) return common::fail(err.error());
  d.standardErrorPath = *err;

  plist_t type = plist_dict_get_item(dict, "ProcessType");
  if (type != nullptr) {
    d.processType = stringValue(type);
    if (!d.processType) return bad("ProcessType", "must be a string");
  }
  return d;
}

}  // namespace

bool isValidLabel(std::string_view label) {
  if (label.empty() || label.size() > 255 || label.front() == '.') return false;
  for (char c : label) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    if (!safe) return false;
  }
  return true;
}

Result<AgentDescription> parseAgentDescription(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxDescriptionBytes) {
    return failWith(kBadDescription, "invalid agent description: not a property list");
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) return failWith(kBadDescription, "invalid agent description: not a property list");
  if (plist_get_node_type(root.get()) != PLIST_DICT) {
    return failWith(kBadDescription, "invalid agent description: not a dictionary");
  }
  return describe(root.get());
}

Result<AgentDescription> readAgentDescription(const std::string& path) {
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    return failWith(kBadDescription, "cannot open " + path + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failWith(kBadDescription, path + " is not a regular file");
  }
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= kMaxDescriptionBytes) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWith(kBadDescription, "cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return parseAgentDescription(bytes);
}

}  // namespace launchd
