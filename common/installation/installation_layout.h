#pragma once
// Where an installation lives and what its files are called: the facts the helper, the
// installer, the agent layer and the main application must agree on. Paths are relative to
// the home directory and fixed (no XDG variable), so every caller finds the same files
// whatever environment it was started with.

#include <array>
#include <string>
#include <string_view>

#include "common/mailbox/bus_names.h"
#include "common/mailbox/mailbox_files.h"

namespace installation {

/// The per-user agent's label; also the signing identifier of the helper executable.
inline constexpr std::string_view kAgentLabel = mailbox::kAgentLabel;

/// The mailbox directory, relative to the home directory.
inline constexpr std::string_view kMailboxRelativePath = ".local/share/lumoGauge/claude-refresh";

/// The directory the install script copies the helper into, relative to the home directory.
inline constexpr std::string_view kInstallRelativePath = ".local/share/lumoGauge/quota-courier";

/// The installed helper's file name inside the install directory and the bundle.
inline constexpr std::string_view kHelperFileName = "quota-courier";

/// The copy of the agent layer's launchctl the install script leaves beside the helper where
/// the system has none of its own.
inline constexpr std::string_view kLaunchctlFileName = "launchctl";

/// The directory holding agent descriptions, relative to the home directory.
inline constexpr std::string_view kAgentDirectoryRelativePath = ".config/lumoGauge/LaunchAgents";

/// The agent description's path, relative to the home directory.
inline std::string agentDescriptionRelativePath() {
  return std::string(kAgentDirectoryRelativePath) + "/" + std::string(kAgentLabel) + ".plist";
}

/// File names inside the mailbox directory.
namespace mailboxFile = mailbox::file;

/// The proxy variables that may reach the official program, in the order they are reported.
inline constexpr std::array<std::string_view, 6> kProxyAddressVariables = {
    "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"};

/// The proxy exception lists; they are passed on only beside an address.
inline constexpr std::array<std::string_view, 2> kProxyExceptionVariables = {"NO_PROXY",
                                                                             "no_proxy"};

/// Every proxy variable: the addresses, then the exception lists.
inline constexpr std::array<std::string_view, 8> kProxyVariables = {
    "HTTP_PROXY",  "HTTPS_PROXY", "ALL_PROXY", "http_proxy",
    "https_proxy", "all_proxy",   "NO_PROXY",  "no_proxy"};

}  // namespace installation
