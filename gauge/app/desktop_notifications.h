#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the session bus), as
// the application uses it: a notification with a default action, and that action's click.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>

namespace gauge {

inline constexpr const char* kNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";
/// The action a click on the notification itself invokes.
inline constexpr const char* kDefaultActionKey = "default";

struct Notification {
  QString summary;
  QString body;
  QString actionLabel;  // the default action's words, where a server shows them
  bool critical = false;
};

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  /// Listens on `bus` for the service's signals from here on. GUI thread.
  explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

  /// Asks the service to show `notification`, without waiting for its answer: a service that
  /// is absent or refuses costs a line on standard error. `what` names it in that line.
  void send(const Notification& notification, const QString& what);

 signals:
  /// A notification of ours was clicked; `token` is the activation token the service gave
  /// with the click, empty when it gave none.
  void defaultActionInvoked(const QString& token);

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onActivationToken(uint id, const QString& token);
  void onClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  std::map<uint, QString> shown_;  // our notifications still shown, with their tokens
};

}  // namespace gauge
