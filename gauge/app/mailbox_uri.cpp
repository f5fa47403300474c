/*
 * Turns an argument into a standardized local path, or into nothing when it names no local
 * absolute path.
 */
#include "gauge/app/mailbox_uri.h"

#include <QUrl>

#include "common/paths.h"

namespace gauge {

std::optional<std::string> mailboxFromArgument(const QString& argument) {
  QString path;
  if (argument.startsWith('/')) {
    path = argument;
  } else {
    const QUrl url(argument, QUrl::StrictMode);
    // A host other than the local one would name someone else's file system.
    if (!url.isValid() || url.scheme() != "file" || url.hasQuery() || url.hasFragment() ||
        !(url.host().isEmpty() || url.host() == "localhost")) {
      return std::nullopt;
    }
    path = url.path(QUrl::FullyDecoded);
  }
  // Also needed for URIs: "file:notes" passes the checks above, yet its path is relative.
  if (!path.startsWith('/') || path.contains(QChar(0))) return std::nullopt;
  return common::standardizePath(path.toStdString());
}

std::optional<std::string> firstMailbox(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (auto mailbox = mailboxFromArgument(argument)) return mailbox;
  }
  return std::nullopt;
}

}  // namespace gauge
