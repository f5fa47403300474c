#include "installer/app/window/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <cerrno>
#include <cstdio>

#include "common/paths.h"
#include "common/private_directory.h"
#include "platform/desktop/window_activation.h"

namespace installer {
namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";
// The owner answers from its event loop at once; a longer wait means it hangs.
constexpr int kActivateTimeoutMs = 5000;
constexpr const char* kLockFileName = "lumoGauge-helper.lock";
// Below the home directory when the user has no runtime directory.
constexpr const char* kPrivateDirectory = ".local/state/lumoGauge";

bool isPrivateDirectoryOfTheUser(const QByteArray& path) {
  struct stat info {};
  return path.startsWith('/') && ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

struct LockAttempt {
  common::UniqueFd fd;  // valid: this process holds the lock
  bool held = false;    // another process holds it
};

LockAttempt tryLock(const std::string& directory) {
  auto opened = common::openPrivateDirectory(directory);
  if (!opened) return {};
  common::UniqueFd fd(
      ::openat(opened->get(), kLockFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return {};
  int locked = 0;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return {std::move(fd), false};
  return {common::UniqueFd(), errno == EWOULDBLOCK};
}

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
    emit owner_.activationRequested(desktop::activationToken(platformData));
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

std::string SingleInstance::userLockDirectory() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (isPrivateDirectoryOfTheUser(runtime)) return runtime.toStdString();
  return common::joinPath(common::homeDirectory(), kPrivateDirectory);
}

SingleInstance::SingleInstance(QDBusConnection bus, std::string lockDirectory, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), lockDirectory_(std::move(lockDirectory)) {}

SingleInstance::~SingleInstance() {
  if (!interface_) return;
  bus_.unregisterObject(kObjectPath);
  bus_.unregisterService(kBusName);
}

SingleInstance::Start SingleInstance::claim(const QString& launchToken) {
  auto lock = tryLock(lockDirectory_);
  if (lock.held) return handOver(launchToken);
  lock_ = std::move(lock.fd);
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
  lock_.reset();
  return handOver(launchToken);
}

SingleInstance::Start SingleInstance::handOver(const QString& launchToken) {
  const bool onThisBus = bus_.isConnected() && bus_.interface() != nullptr &&
                         bus_.interface()->isServiceRegistered(kBusName).value();
  if (onThisBus) {
    QDBusMessage activate =
        QDBusMessage::createMethodCall(kBusName, kObjectPath, kApplicationInterface, "Activate");
    activate << desktop::activationPlatformData(launchToken);
    bus_.call(activate, QDBus::BlockWithGui, kActivateTimeoutMs);
  } else {
    // Another session of the user has it open, beyond this session's reach.
    std::fprintf(stderr, "lumoGauge Helper is already open in another session of this user.\n");
  }
  // Whether or not the owner answered, it runs: one installer is running.
  return Start::handedOver;
}

}  // namespace installer

#include "single_instance.moc"
