#pragma once
// `lumogauge-helper --uninstall`: the window's uninstall without a window, for a terminal, a
// session without a display, or an administrator telling users how to remove their helper.

#include <optional>

namespace installer {

/// The argument that asks for it.
inline constexpr const char* kUninstallArgument = "--uninstall";

/// Absent unless the arguments hold kUninstallArgument; then the process's exit status after
/// running it: 0 when uninstalled (the status text on standard output), 1 when the uninstall
/// failed (the failure's message on standard error), 2 when other arguments came with it.
/// Makes its own QCoreApplication, so call it before any application object exists. Blocks
/// until the uninstall script has ended.
std::optional<int> commandLineUninstall(int argc, char** argv);

}  // namespace installer
