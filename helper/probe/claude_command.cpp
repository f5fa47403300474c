/*
 * Prepares what the program is started with: its argument vector and its environment. The argument
 * vector is the binary's path followed by a fixed list that embeds the settings text. The
 * environment is edited on a copy, so the helper's own stays as it was. The fixed list and the
 * settings are built on first use and then shared by reference for the rest of the process.
 */
#include "helper/probe/claude_command.h"

#include <array>
#include <string_view>

#include "common/json.h"
#include "common/search_path.h"

extern char** environ;

namespace courier {

namespace {

// Names are matched whole, not by prefix, so each further variable needs its own row and a larger
// array size.
constexpr std::array<std::string_view, 18> kRemovedVariables = {
    "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR",
    "CLAUDE_CODE_API_KEY_FILE_DESCRIPTOR",
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "ANTHROPIC_API_KEY_FILE_DESCRIPTOR",
    "ANTHROPIC_AUTH_TOKEN_FILE_DESCRIPTOR",
    "ANTHROPIC_BASE_URL",
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    "CLAUDE_CONFIG_DIR",
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
    "CLAUDECODE",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_PID",
};

}  // namespace

const std::vector<std::string>& processArguments() {
  static const std::vector<std::string> arguments = {
      "--print",
      "--safe-mode",
      "--no-session-persistence",
      "--strict-mcp-config",
      "--mcp-config",
      R"({"mcpServers":{}})",
      "--tools",
      "",
      "--output-format",
      "stream-json",
      "--input-format",
      "stream-json",
      "--verbose",
      "--settings",
      processSettings(),
  };
  return arguments;
}

const std::string& processSettings() {
  static const std::string settings = [] {
    common::Json env = common::Json::object();
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"}) {
      env[name] = "";
    }
    return common::dumpJson(common::Json{{"env", env}}).value_or("");
  }();
  return settings;
}

std::vector<std::string> commandLine(const std::string& binary) {
  std::vector<std::string> argv = {binary};
  const auto& arguments = processArguments();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

Environment currentEnvironment() {
  Environment environment;
  // `environ` itself may be null, for instance after clearenv. An entry "A=b=c" yields the name
  // "A" and the value "b=c".
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // The first of duplicate entries wins, as getenv reads it.
    environment.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return environment;
}

Environment childEnvironment(Environment inherited,
                             const std::optional<std::string>& profileDirectory) {
  // The removal has to come first: CLAUDE_CONFIG_DIR is among the removed names, so the child sees
  // it only when a profile directory is given here.
  for (auto name : kRemovedVariables) inherited.erase(std::string(name));
  if (profileDirectory) inherited["CLAUDE_CONFIG_DIR"] = *profileDirectory;
  // Indexing creates an empty PATH when none was inherited, so the default list is applied in that
  // case too.
  std::string& path = inherited["PATH"];
  path = common::searchPathAfter(path);
  return inherited;
}

}  // namespace courier
