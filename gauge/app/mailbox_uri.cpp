#include "gauge/app/mailbox_uri.h"

#include <QUrl>

#include "common/paths.h"
#include "common/unicode.h"

namespace gauge {
namespace {

common::Unexpected<QString> refuse(const char* reason) {
  return common::fail(QString::fromUtf8(reason));
}

}  // namespace

common::Result<std::string, QString> parseMailboxArgument(const QString& argument) {
  const QByteArray bytes = argument.toUtf8();
  if (static_cast<std::size_t>(bytes.size()) > kMailboxArgumentLimit) {
    return common::fail(
        QStringLiteral("the mailbox URI is longer than %1 bytes").arg(kMailboxArgumentLimit));
  }
  QByteArray path;
  if (argument.startsWith('/')) {
    path = bytes;
  } else {
    const QUrl url(argument, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "file") return refuse("the mailbox is not a file: URI");
    if (url.hasQuery() || url.hasFragment()) {
      return refuse("a mailbox URI has neither query nor fragment");
    }
    // A host other than the local one would name someone else's file system.
    if (!(url.host().isEmpty() || url.host() == "localhost")) {
      return refuse("the mailbox URI names another host");
    }
    // Decoded as bytes: QUrl would turn undecodable ones into replacement characters.
    path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  }
  if (!path.startsWith('/')) return refuse("the mailbox is not an absolute path");
  if (path.contains('\0') || !common::isValidUtf8({path.constData(), std::size_t(path.size())})) {
    return refuse("the mailbox path is not valid UTF-8 text");
  }
  return common::standardizePath(path.toStdString());
}

std::optional<std::string> mailboxFromArgument(const QString& argument) {
  auto mailbox = parseMailboxArgument(argument);
  if (!mailbox) return std::nullopt;
  return std::move(*mailbox);
}

common::Result<std::string, QString> mailboxFromUris(const QStringList& uris) {
  if (uris.size() != 1) {
    return common::fail(
        QStringLiteral("Open takes exactly one mailbox URI, not %1").arg(uris.size()));
  }
  if (uris.front().startsWith('/')) return refuse("the mailbox is not a file: URI");
  return parseMailboxArgument(uris.front());
}

}  // namespace gauge
