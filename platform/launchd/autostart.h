#pragma once
// The XDG autostart entry that loads an agent again at the next login, as launchd would.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launchd/failure.h"

namespace launchd {

/// ~/.config/autostart/<label>.desktop: home-relative, so every caller removes what another
/// wrote.
std::string autostartEntryPath(const std::string& label);

/// The Exec value running `command` (no field codes): each argument quoted by the Desktop
/// Entry rules where needed, "%" doubled, then the key file's backslash escape. Absent when an
/// argument holds a control character, which an Exec line cannot carry.
std::optional<std::string> execLine(const std::vector<std::string>& command);

/// Writes the entry for `label` (replacing one that exists), creating the directory.
Result<void> writeAutostartEntry(const std::string& label, const std::vector<std::string>& command);

/// Removes the entry; a missing one is no error.
void removeAutostartEntry(const std::string& label);

}  // namespace launchd
