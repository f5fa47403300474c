#include "gauge/app/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdio>

#include "gauge/app/application_service.h"

namespace gauge {
namespace {

// The notification service's urgency levels, sent as a byte.
constexpr uchar kNormalUrgency = 1;
constexpr uchar kCriticalUrgency = 2;
// The server's own choice of how long it stays.
constexpr int kServerTimeout = -1;

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, "ActionInvoked",
               this, SLOT(onActionInvoked(uint, QString)));
  bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface,
               "ActivationToken", this, SLOT(onActivationToken(uint, QString)));
  bus_.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface,
               "NotificationClosed", this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifications::send(const Notification& notification, const QString& what) {
  QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath,
                                                     kNotificationsInterface, "Notify");
  const QVariantMap hints = {
      {"desktop-entry", QString(kApplicationId)},
      {"urgency", QVariant::fromValue(notification.critical ? kCriticalUrgency : kNormalUrgency)},
  };
  call << QString("lumoGauge") << uint(0) << QString() << notification.summary << notification.body
       << QStringList{kDefaultActionKey, notification.actionLabel} << hints << kServerTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, what](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) {
              std::fprintf(stderr, "lumogauge-app: event=alert_failed %s error=%s\n",
                           qPrintable(what), qPrintable(reply.error().name()));
              return;
            }
            shown_.emplace(reply.value(), QString());
            std::fprintf(stderr, "lumogauge-app: event=alert_sent %s\n", qPrintable(what));
          });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
  auto found = shown_.find(id);
  if (found == shown_.end() || actionKey != kDefaultActionKey) return;
  std::fprintf(stderr, "lumogauge-app: event=alert_clicked\n");
  emit defaultActionInvoked(found->second);
}

void DesktopNotifications::onActivationToken(uint id, const QString& token) {
  // Sent just before ActionInvoked, by servers that have tokens to give.
  if (auto found = shown_.find(id); found != shown_.end()) found->second = token;
}

void DesktopNotifications::onClosed(uint id, uint /*reason*/) {
  shown_.erase(id);
}

}  // namespace gauge
