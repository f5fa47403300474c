#pragma once
// The files an install leaves behind and an uninstall removes: the manifest in the mailbox and
// the agent description below the home directory. They, not the mailbox directory, tell an
// installed helper: an uninstall keeps the mailbox and the last reading in it.

#include <string>
#include <string_view>

namespace installation {

/// manifest.json inside `mailbox`.
std::string manifestPath(std::string_view mailbox);

/// The agent description below `home`.
std::string agentDescriptionPath(std::string_view home);

/// True when `mailbox` holds a manifest and `home` an agent description, each a regular file
/// (links followed). Says nothing of whether the agent runs. Blocks on the file system.
bool installedFilesPresent(std::string_view home, std::string_view mailbox);

}  // namespace installation
