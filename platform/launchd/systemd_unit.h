#pragma once
// An agent description as a systemd user unit: the file the user's service manager runs the
// agent from when there is one.

#include <string>
#include <string_view>

#include "platform/launchd/agent_description.h"

namespace launchd {

/// "<label>.service".
std::string unitName(std::string_view label);

/// The unit file text for `description`, loaded from `source`. Every value is quoted and
/// escaped so the manager reads back exactly the description's bytes: "%" doubled (specifiers),
/// "$" doubled where the manager expands variables, quotes, backslashes and control
/// characters as C escapes. kBadDescription for what a unit cannot express (a label too long
/// for a unit name, a program path or log path the manager refuses).
Result<std::string> unitFileText(const AgentDescription& description, const std::string& source);

}  // namespace launchd
