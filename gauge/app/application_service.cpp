#include "gauge/app/application_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "gauge/app/window_activation.h"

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
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    // libdbus reports the end of the connection as this local signal.
    bus_.connect(QString(), "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local",
                 "Disconnected", this, SIGNAL(busLost()));
    return true;
  }
  bus_.unregisterObject(kApplicationObjectPath);
  return false;
}

bool ApplicationService::forwardToRunningInstance(QDBusConnection bus, const QStringList& uris,
                                                  const QString& token) {
  if (!bus.isConnected()) return false;
  const QVariantMap platformData = activationPlatformData(token);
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
  return reply.type() == QDBusMessage::ReplyMessage;
}

void ApplicationService::Activate(const QVariantMap& platformData) {
  emit activateRequested(activationToken(platformData));
}

void ApplicationService::Open(const QStringList& uris, const QVariantMap& platformData) {
  emit openRequested(uris, activationToken(platformData));
}

void ApplicationService::ActivateAction(const QString& actionName, const QVariantList&,
                                        const QVariantMap&) {
  if (actionName == kRefreshAction) {
    emit refreshRequested();
  } else if (actionName == kQuitAction) {
    emit quitRequested();
  } else if (calledFromDBus()) {
    sendErrorReply(QDBusError::InvalidArgs, "unknown action: " + actionName);
  }
}

}  // namespace gauge
