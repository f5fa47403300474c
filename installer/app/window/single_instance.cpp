#include "installer/app/window/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace installer {
namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";
// The owner answers from its event loop at once; a longer wait means it hangs.
constexpr int kActivateTimeoutMs = 5000;

}  // namespace

// The freedesktop application interface the first start serves: every call brings it to the
// front (the installer opens no files and has no actions).
class SingleInstance::ApplicationInterface : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

 public:
  explicit ApplicationInterface(SingleInstance& owner) : owner_(owner) {}

 public slots:
  void Activate(const QVariantMap& platformData) {
    (void)platformData;
    emit owner_.activationRequested();
  }
  void Open(const QStringList& uris, const QVariantMap& platformData) {
    (void)uris;
    Activate(platformData);
  }
  void ActivateAction(const QString& name, const QVariantList& parameter,
                      const QVariantMap& platformData) {
    (void)name;
    (void)parameter;
    Activate(platformData);
  }

 private:
  SingleInstance& owner_;
};

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
  if (!interface_) return;
  bus_.unregisterObject(kObjectPath);
  bus_.unregisterService(kBusName);
}

SingleInstance::Start SingleInstance::claim() {
  if (!bus_.isConnected() || bus_.interface() == nullptr) return Start::first;

  // The object is in place before the name is, so that a start that sees the name can call it.
  interface_ = std::make_unique<ApplicationInterface>(*this);
  bus_.registerObject(kObjectPath, interface_.get(), QDBusConnection::ExportAllSlots);
  const auto registered =
      bus_.interface()->registerService(kBusName, QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
  if (registered.isValid() && registered.value() == QDBusConnectionInterface::ServiceRegistered) {
    return Start::first;
  }
  bus_.unregisterObject(kObjectPath);
  interface_.reset();

  QDBusMessage activate =
      QDBusMessage::createMethodCall(kBusName, kObjectPath, kApplicationInterface, "Activate");
  activate << QVariantMap();
  bus_.call(activate, QDBus::BlockWithGui, kActivateTimeoutMs);
  // Whether or not the owner answered, it holds the name: one installer is running.
  return Start::handedOver;
}

}  // namespace installer

#include "single_instance.moc"
