#pragma once
// The application on the session bus: it owns the application identifier and serves
// org.freedesktop.Application at "/com/brenlo/lumoGauge", as a D-Bus activatable desktop
// application does. The installer's hand-over is Open with the mailbox's file URI; a caller
// whose call cannot be served gets org.freedesktop.DBus.Error.InvalidArgs and changes nothing.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "common/mailbox/bus_names.h"
#include "common/result.h"

namespace gauge {

inline constexpr const char* kApplicationId = mailbox::kApplicationId.data();
inline constexpr const char* kApplicationObjectPath = "/com/brenlo/lumoGauge";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

/// The actions ActivateAction knows.
inline constexpr const char* kRefreshAction = "refresh";
inline constexpr const char* kQuitAction = "quit";

class ApplicationService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationService(QDBusConnection bus, QObject* parent = nullptr);

  /// Exports the object, then asks for the name without queueing: the object exists before
  /// any call can reach the name (a bus activation's call is waiting for it). False when
  /// another instance owns the name, or the bus refused; nothing stays registered then. Once
  /// registered, busLost follows the end of the connection.
  bool registerOnBus();

  /// Hands `uris` (none: an activation) to the instance that owns the name: Open, or
  /// Activate, with `token` (this start's activation token or startup id, if any) in the
  /// platform data. The error is what the instance answered, or that none did. Blocks for the
  /// round trip.
  static common::Result<void, QString> forwardToRunningInstance(QDBusConnection bus,
                                                                const QStringList& uris,
                                                                const QString& token);

 public slots:
  // org.freedesktop.Application; of the platform data, the launcher's token is used.
  void Activate(const QVariantMap& platformData);
  /// Exactly one file URI (mailboxFromUris) of a private directory of the user
  /// (common::isPrivateDirectory, checked on a worker thread: the file system may block);
  /// the reply follows the check.
  void Open(const QStringList& uris, const QVariantMap& platformData);
  void ActivateAction(const QString& actionName, const QVariantList& parameter,
                      const QVariantMap& platformData);

 signals:
  /// `token`: the launcher's activation token or startup id; empty when it gave none.
  void activateRequested(const QString& token);
  /// A hand-over that passed every check.
  void openRequested(const QString& mailbox, const QString& token);
  /// Any call of the interface, served or not: the application is in use.
  void called();
  void refreshRequested();
  void quitRequested();
  /// The bus closed (the session ended): nothing can reach the application any more.
  void busLost();

 private:
  void checked(std::uint64_t ticket, const QDBusMessage& call, const std::string& mailbox,
               const QString& token, bool isPrivate);

  QDBusConnection bus_;
  std::uint64_t lastCheck_ = 0;
  std::map<std::uint64_t, std::jthread> checks_;  // directory checks still running
};

}  // namespace gauge
