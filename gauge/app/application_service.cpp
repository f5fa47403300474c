#include "gauge/app/application_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <cstdio>

#include "common/private_directory.h"
#include "gauge/app/mailbox_uri.h"
#include "platform/desktop/window_activation.h"

namespace gauge {

ApplicationService::ApplicationService(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

bool ApplicationService::registerOnBus() {
  if (!bus_.isConnected()) return false;
  if (!bus_.registerObject(kApplicationObjectPath, this, QDBusConnection::ExportAllSlots)) {
    return false;
  }
  QDBusConnectionInterface* daemon = bus_.interface();
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      daemon->registerService(kApplicationId, QDBusConnectionInterface::DontQueueService,
                              QDBusConnectionInterface::DontAllowReplacement);
  // DontQueueService turns a taken name into an immediate refusal, not a place in line, so every
  // other outcome is a failure.
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    // libdbus reports the end of the connection as this local signal.
    bus_.connect(QString(), "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local",
                 "Disconnected", this, SIGNAL(busLost()));
    return true;
  }
  // Withdraws the export made above, so that a failed attempt leaves no object on the connection.
  bus_.unregisterObject(kApplicationObjectPath);
  return false;
}

common::Result<void, QString> ApplicationService::forwardToRunningInstance(QDBusConnection bus,
                                                                           const QStringList& uris,
                                                                           const QString& token) {
  if (!bus.isConnected()) return common::fail(QStringLiteral("no session bus"));
  const QVariantMap platformData = desktop::activationPlatformData(token);
  QDBusMessage call;
  if (uris.isEmpty()) {
    call = QDBusMessage::createMethodCall(kApplicationId, kApplicationObjectPath,
                                          kApplicationInterface, "Activate");
    call << platformData;
  } else {
    call = QDBusMessage::createMethodCall(kApplicationId, kApplicationObjectPath,
                                          kApplicationInterface, "Open");
    call << uris << platformData;
  }
  // NoAutoStart: the name's owner is the instance just found; never a second activation.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block);
  if (reply.type() == QDBusMessage::ReplyMessage) return {};
  return common::fail(reply.errorMessage());
}

void ApplicationService::Activate(const QVariantMap& platformData) {
  emit called();
  emit activateRequested(desktop::activationToken(platformData));
}

void ApplicationService::Open(const QStringList& uris, const QVariantMap& platformData) {
  emit called();
  auto mailbox = mailboxFromUris(uris);
  if (!mailbox) {
    std::fprintf(stderr, "lumogauge-app: event=open_refused reason=uri\n");
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, mailbox.error());
    return;
  }
  if (!calledFromDBus()) return;
  setDelayedReply(true);
  const std::uint64_t ticket = ++lastCheck_;
  const QDBusMessage call = message();
  const QString token = desktop::activationToken(platformData);
  checks_.emplace(ticket, std::jthread([this, ticket, call, token, path = std::move(*mailbox)] {
                    const bool isPrivate = common::isPrivateDirectory(path);
                    QMetaObject::invokeMethod(
                        this, [=, this] { checked(ticket, call, path, token, isPrivate); },
                        Qt::QueuedConnection);
                  }));
}

void ApplicationService::checked(std::uint64_t ticket, const QDBusMessage& call,
                                 const std::string& mailbox, const QString& token, bool isPrivate) {
  // The worker posted this as its last step.
  checks_.erase(ticket);
  if (!isPrivate) {
    std::fprintf(stderr, "lumogauge-app: event=open_refused reason=not_private\n");
    bus_.send(call.createErrorReply(
        QDBusError::InvalidArgs,
        "the mailbox is not an existing directory of this user that only this user may write "
        "(not a link)"));
    return;
  }
  emit openRequested(QString::fromStdString(mailbox), token);
  bus_.send(call.createReply());
}

void ApplicationService::ActivateAction(const QString& actionName, const QVariantList&,
                                        const QVariantMap&) {
  emit called();
  if (actionName == kRefreshAction) {
    emit refreshRequested();
  } else if (actionName == kQuitAction) {
    emit quitRequested();
  } else if (calledFromDBus()) {
    sendErrorReply(QDBusError::InvalidArgs, "unknown action: " + actionName);
  }
}

}  // namespace gauge
