#pragma once
// The hand-over: the main application learns the mailbox directory by being asked to open it.

#include <string>

#include <qcoro/qcorotask.h>

#include "common/mailbox/bus_names.h"
#include "installer/engine/installer_failure.h"

namespace installer {

inline constexpr std::string_view kMainApplicationId = mailbox::kApplicationId;
inline constexpr std::string_view kMainApplicationObjectPath = "/com/brenlo/lumoGauge";
inline constexpr std::string_view kMainApplicationDesktopEntry = mailbox::kApplicationDesktopEntry;

/// Asks the main application to open `mailbox` (an absolute directory path, sent as its file
/// URI): a running instance (the session-bus owner of kMainApplicationId) through
/// org.freedesktop.Application.Open, which also activates it; otherwise the desktop entry
/// kMainApplicationDesktopEntry from the XDG data directories, launched through GIO. Neither
/// found, or any error from the one tried: appMissing. Only a mailbox the main application
/// will take is passed: an existing directory of the user, not a link, that neither group nor
/// others may write (common::isPrivateDirectory); any other is installFailed and nothing is
/// asked. Call from a thread with a Qt event loop; the blocking calls run on a worker thread.
QCoro::Task<Result<void>> openMailbox(std::string mailbox);

/// The same, blocking, on the calling thread.
Result<void> openMailboxBlocking(const std::string& mailbox);

}  // namespace installer
