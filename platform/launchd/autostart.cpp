#include "platform/launchd/autostart.h"

#include <unistd.h>

#include "common/paths.h"
#include "common/unicode.h"
#include "platform/launchd/user_directories.h"

namespace launchd {
namespace {

// "%" is absent because quotes do not protect it; quoteArgument doubles it whether or not it
// quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quoteArgument(const std::string& argument) {
  // An empty argument must become "" or it would vanish from the line. For example, a b becomes "a
  // b", while 50% becomes 50%% without quotes.
  bool needsQuotes = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  std::string quoted = needsQuotes ? "\"" : "";
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  if (needsQuotes) quoted += '"';
  return quoted;
}

// The key file's string escape applies on top of the Exec quoting: a literal backslash in a
// quoted argument ends up as four.
std::string escapeValue(const std::string& value) {
  // For the argument a\b, quoteArgument gives "a\\b" and this step gives "a\\\\b".
  std::string escaped;
  for (char c : value) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string autostartEntryPath(const std::string& label) {
  return common::joinPath(common::homeDirectory(), ".config/autostart/" + label + ".desktop");
}

std::optional<std::string> execLine(const std::vector<std::string>& command) {
  std::string line;
  for (const auto& argument : command) {
    if (common::containsControlCharacter(argument)) return std::nullopt;
    // An empty line means the first argument, since even an empty argument adds two quotes.
    if (!line.empty()) line += ' ';
    line += quoteArgument(argument);
  }
  return escapeValue(line);
}

Result<void> writeAutostartEntry(const std::string& label,
                                 const std::vector<std::string>& command) {
  auto exec = execLine(command);
  if (!exec) return failWith(kGeneralFailure, "cannot write an autostart entry for this path");
  std::string path = autostartEntryPath(label);
  if (auto made = makePrivateDirectories(common::parentPath(path)); !made) {
    return common::fail(made.error());
  }
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=lumoGauge refresh helper\n"
      "Comment=Loads the per-user agent " +
      label +
      " at login\n"
      "Exec=" +
      *exec +
      "\n"
      "NoDisplay=true\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return replaceFile(path, entry);
}

void removeAutostartEntry(const std::string& label) {
  ::unlink(autostartEntryPath(label).c_str());
}

}  // namespace launchd
