#pragma once
// One installer per user. The first start holds a lock in the user's runtime directory, which
// every session of the user shares, and owns the installer's own session-bus name (its desktop
// entry's name, mailbox::kInstallerId); a later start asks that owner to come to the
// front (org.freedesktop.Application.Activate, passing on the activation token or startup id
// the desktop gave it) and exits, so that two windows never run the install script side by
// side, on one bus, on two, or on none.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "common/mailbox/bus_names.h"
#include "common/unique_fd.h"

namespace installer {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kBusName = mailbox::kInstallerId.data();
  static constexpr const char* kObjectPath = "/com/brenlo/lumoGauge/helper";

  enum class Start {
    first,       // this process holds the lock and owns the name (or there is no bus)
    handedOver,  // another process runs; it was asked to come to the front where it shares
                 // this bus
  };

  /// Where the lock lives: $XDG_RUNTIME_DIR when it is a private directory of the user; else
  /// the installer's private directory below the home directory, made as needed.
  static std::string userLockDirectory();

  /// `bus` is usually QDBusConnection::sessionBus(); a disconnected one leaves the lock alone
  /// to decide. `lockDirectory` is usually userLockDirectory(); the lock is taken in it.
  SingleInstance(QDBusConnection bus, std::string lockDirectory, QObject* parent = nullptr);
  ~SingleInstance() override;

  /// Takes the lock and the name, or asks their owner to activate, handing it `launchToken`
  /// (this start's activation token or startup id, if any). Main thread, once; waits up to a
  /// few seconds for the owner's answer while running the event loop. A lock that cannot be
  /// made at all decides nothing: the bus name still does.
  Start claim(const QString& launchToken);

 signals:
  /// A later start asked this one to come to the front, vouched for by `token` (the token
  /// the later start was given; empty when it had none).
  void activationRequested(const QString& token);

 private:
  class ApplicationInterface;
  Start handOver(const QString& launchToken);

  QDBusConnection bus_;
  std::string lockDirectory_;
  common::UniqueFd lock_;
  std::unique_ptr<ApplicationInterface> interface_;
};

}  // namespace installer
