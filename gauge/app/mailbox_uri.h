#pragma once
// The mailbox as it arrives: a file URI from org.freedesktop.Application.Open, or a path or
// URI on the command line (a desktop entry's %U). Only the text is judged here; whether the
// directory is a private one of the user is the caller's check (common::isPrivateDirectory).

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"

namespace gauge {

/// Longer arguments are refused before they are parsed: no mailbox path is near this long.
inline constexpr std::size_t kMailboxArgumentLimit = 4096;

/// The standardized absolute local path `argument` names, or why it names none: a "file:" URI
/// of the local host without query or fragment (not even empty ones) whose decoded path is
/// absolute, valid UTF-8 and free of NUL, or such an absolute path itself; at most
/// kMailboxArgumentLimit bytes. The reason is a sentence for a D-Bus caller.
common::Result<std::string, QString> parseMailboxArgument(const QString& argument);

/// parseMailboxArgument without the reason.
std::optional<std::string> mailboxFromArgument(const QString& argument);

/// The mailbox of a hand-over: exactly one URI, a "file:" URI that parseMailboxArgument
/// accepts; otherwise the reason.
common::Result<std::string, QString> mailboxFromUris(const QStringList& uris);

}  // namespace gauge
