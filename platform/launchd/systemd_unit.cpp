#include "platform/launchd/systemd_unit.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/installation/installation_layout.h"

namespace launchd {
namespace {

// systemd refuses longer unit names.
constexpr size_t kMaxUnitName = 255;
// systemd's unit parser refuses the whole file when a line reaches 1 MiB (LONG_LINE_MAX).
constexpr size_t kMaxUnitLine = (1 << 20) - 1;
constexpr std::string_view kServiceSuffix = ".service";

enum class Expansion { specifiersOnly, specifiersAndVariables };

// One double-quoted word as the manager unquotes it (extract_first_word with C unescaping),
// then expands specifiers ("%%") and, in command lines, variables ("$$").
std::string quoted(std::string_view value, Expansion expansion) {
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += expansion == Expansion::specifiersAndVariables ? "$$" : "$";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

bool hasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

common::Unexpected<Failure> inexpressible(std::string_view key, std::string_view why) {
  return failWith(kBadDescription, "invalid agent description: " + std::string(key) +
                                       " cannot be given to systemd: " + std::string(why));
}

// A path the manager takes verbatim after specifier expansion: one line, no surrounding blanks
// (the parser strips them).
Result<std::string> plainPath(std::string_view key, const std::string& path) {
  if (hasControlByte(path) || path.front() == ' ' || path.back() == ' ') {
    return inexpressible(key, "the path holds control characters or surrounding blanks");
  }
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

using Lines = std::vector<std::string>;

Result<Lines> execStart(const AgentDescription& d) {
  // The executable path is checked unquoted and never variable-expanded, while argv[0], a copy
  // of it, is: a path the manager would alter is refused rather than mangled.
  const std::string& program = d.programArguments.front();
  if (program.find_first_of("\"'\\$") != std::string::npos || hasControlByte(program)) {
    return inexpressible("ProgramArguments",
                         "the program path holds quotes, '$' or control "
                         "characters");
  }
  std::string line = "ExecStart=" + quoted(program, Expansion::specifiersOnly);
  for (size_t i = 1; i < d.programArguments.size(); ++i) {
    line += ' ' + quoted(d.programArguments[i], Expansion::specifiersAndVariables);
  }
  return Lines{line};
}

Result<Lines> environment(const AgentDescription& d) {
  Lines lines;
  for (const auto& [name, value] : d.environment) {
    lines.push_back("Environment=" + quoted(name + "=" + value, Expansion::specifiersOnly));
  }
  // The manager passes its own environment beneath these, and a session may have imported a
  // proxy into it; an agent that was given no proxy must not pick one up there.
  std::string unset;
  for (std::string_view name : installation::kProxyVariables) {
    if (!d.environment.contains(std::string(name))) unset += " " + std::string(name);
  }
  if (!unset.empty()) lines.push_back("UnsetEnvironment=" + unset.substr(1));
  return lines;
}

Result<Lines> output(std::string_view key, const char* directive,
                     const std::optional<std::string>& path) {
  if (!path) return Lines{std::string(directive) + "null"};
  auto plain = plainPath(key, *path);
  if (!plain) return common::fail(plain.error());
  return Lines{std::string(directive) + "append:" + *plain};
}

Result<Lines> processType(const AgentDescription& d) {
  // launchd's Background class lowers CPU and I/O priority; these are the per-process settings
  // that an unprivileged manager can always apply (cgroup weights need delegated controllers).
  if (d.processType != "Background") return Lines{};
  return Lines{"Nice=10", "CPUSchedulingPolicy=batch", "IOSchedulingClass=best-effort",
               "IOSchedulingPriority=7"};
}

Result<Lines> fixed(Lines lines) {
  return lines;
}

std::string number(long long value) {
  return std::to_string(value);
}

// The agent description's keys and the [Service] lines each becomes, in file order.
struct Translation {
  const char* key;
  std::function<Result<Lines>(const AgentDescription&)> lines;
};

const Translation kServiceTranslations[] = {
    {"ProgramArguments", execStart},
    {"EnvironmentVariables", environment},
    {"StandardOutPath",
     [](const auto& d) { return output("StandardOutPath", "StandardOutput=", d.standardOutPath); }},
    {"StandardErrorPath",
     [](const auto& d) {
       return output("StandardErrorPath", "StandardError=", d.standardErrorPath);
     }},
    {"KeepAlive",
     [](const auto& d) { return fixed({d.keepAlive ? "Restart=always" : "Restart=no"}); }},
    {"ThrottleInterval",
     [](const auto& d) {
       return fixed({"RestartSec=" + number(std::max(1, d.throttleInterval)) + "s"});
     }},
    // ExitTimeOut 0 sets no limit, which systemd spells "infinity" (its 0 means the default).
    {"ExitTimeOut",
     [](const auto& d) {
       return fixed({"TimeoutStopSec=" +
                     (d.exitTimeout == 0 ? std::string("infinity") : number(d.exitTimeout) + "s")});
     }},
    {"Umask",
     [](const auto& d) {
       if (!d.umask) return fixed({});
       char mask[8];
       std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(*d.umask));
       return fixed({std::string("UMask=") + mask});
     }},
    {"ProcessType", processType},
    // Not keys of the description: what a launchd agent gets without asking.
    {"(launchd)",
     [](const auto&) {
       return fixed(
           {"Type=exec", "WorkingDirectory=/", "StandardInput=null", "KillMode=control-group"});
     }},
};

}  // namespace

std::string unitName(std::string_view label) {
  return std::string(label) + ".service";
}

Result<std::string> unitFileText(const AgentDescription& description, const std::string& source) {
  if (description.label.size() + kServiceSuffix.size() > kMaxUnitName) {
    return inexpressible("Label", "too long for a unit name");
  }
  auto sourcePath = plainPath("the description's path", source);
  if (!sourcePath) return common::fail(sourcePath.error());
  std::string text =
      "# Written by launchctl from the agent description below; replaced on\n"
      "# every load and removed on bootout.\n"
      "[Unit]\n"
      "Description=" +
      description.label +
      "\n"
      "SourcePath=" +
      *sourcePath + "\n" +
      // KeepAlive restarts however often the program exits; systemd's start limit would give
      // up after five quick exits.
      (description.keepAlive ? "StartLimitIntervalSec=0\n" : "") + "\n[Service]\n";
  for (const auto& translation : kServiceTranslations) {
    auto lines = translation.lines(description);
    if (!lines) return common::fail(lines.error());
    for (const auto& line : *lines) {
      if (line.size() > kMaxUnitLine) {
        return inexpressible(translation.key, "its unit line would be longer than " +
                                                  std::to_string(kMaxUnitLine) + " bytes");
      }
      text += line + "\n";
    }
  }
  if (startsAtLoad(description)) text += "\n[Install]\nWantedBy=default.target\n";
  return text;
}

}  // namespace launchd
