#pragma once
// One installer per session. The first start owns the installer's own session-bus name (its
// desktop entry's name, "com.brenlo.lumoGauge.helper"); a later start asks that owner to come
// to the front (org.freedesktop.Application.Activate) and exits, so that two windows never
// run the install script side by side.

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace installer {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kBusName = "com.brenlo.lumoGauge.helper";
  static constexpr const char* kObjectPath = "/com/brenlo/lumoGauge/helper";

  enum class Start {
    first,       // this process owns the name (or there is no session bus to ask)
    handedOver,  // another process owns it and was asked to come to the front
  };

  /// `bus` is usually QDBusConnection::sessionBus(); a disconnected one makes every start the
  /// first.
  explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
  ~SingleInstance() override;

  /// Takes the name, or asks its owner to activate. Main thread, once; waits up to a few
  /// seconds for the owner's answer while running the event loop.
  Start claim();

 signals:
  /// A later start asked this one to come to the front.
  void activationRequested();

 private:
  class ApplicationInterface;
  QDBusConnection bus_;
  std::unique_ptr<ApplicationInterface> interface_;
};

}  // namespace installer
