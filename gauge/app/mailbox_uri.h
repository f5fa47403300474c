#pragma once
// The mailbox as it arrives: a file URI from org.freedesktop.Application.Open, or a path or
// URI on the command line (a desktop entry's %U).

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace gauge {

/// The standardized absolute local path of `argument`: a "file:" URI without query or
/// fragment naming a local absolute path, or an absolute path. Anything else: absent.
std::optional<std::string> mailboxFromArgument(const QString& argument);

/// The first argument of `arguments` that names a mailbox.
std::optional<std::string> firstMailbox(const QStringList& arguments);

}  // namespace gauge
