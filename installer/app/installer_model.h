#pragma once
// The installer's one state object: what discovery found, the user's choices, the progress of
// the running operation and the failure to show. The window observes it and calls its
// operations.
//
// QML: the shell exposes the one instance as the context property "model"
// (QQmlContext::setContextProperty("model", &model)). Every property below has a NOTIFY signal
// that is emitted on every assignment, also when the value stays the same; the two texts
// fixed at construction (systemProxyNote, proxyModes) are CONSTANT.
//
// Thread: the model is confined to the main thread. Its asynchronous operations suspend while
// the injected runOperation or delivery runs and resume on the main thread.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <qcoro/qcorotask.h>

#include "installer/app/file_picker.h"
#include "installer/app/installer_log.h"
#include "installer/app/proxy_mode_memory.h"
#include "installer/engine/installer_configuration.h"
#include "installer/engine/installer_discovery.h"
#include "installer/engine/installer_failure.h"
#include "installer/engine/installer_proxy.h"
#include "installer/engine/installer_runner.h"

namespace installer {

/// What the injected side effects end with: success, one of the failures, or cancellation.
using OperationResult = common::Result<void, EngineError>;

/// Runs the install script. Started and awaited on the main thread; a stop request on the
/// token must end the run (the real one passes it to InstallerRunner::run).
using RunOperation = std::function<QCoro::Task<OperationResult>(
    InstallerAction, InstallerConfiguration, ProxyEnvironment, std::stop_token)>;

/// Hands the mailbox directory (an absolute path) to the main application. Started and
/// awaited on the main thread.
using Delivery = std::function<QCoro::Task<OperationResult>(std::string mailbox)>;

/// Whether the installed helper can serve: InstalledAgent::check for the home directory and
/// the program the installation records, when it is known. Started and awaited on the main
/// thread.
using InstallationCheck =
    std::function<QCoro::Task<Result<void>>(std::string home, std::optional<std::string> binary)>;

class InstallerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString binary READ binaryText NOTIFY binaryChanged)
  Q_PROPERTY(bool hasBinary READ hasBinary NOTIFY binaryChanged)
  Q_PROPERTY(QString profile READ profileText NOTIFY profileChanged)
  Q_PROPERTY(QString proxyMode READ proxyModeText WRITE setProxyModeText NOTIFY proxyModeChanged)
  Q_PROPERTY(
      QString manualProxy READ manualProxyText WRITE setManualProxyText NOTIFY manualProxyChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
  Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
  Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY failureChanged)
  Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY failureChanged)
  Q_PROPERTY(QString failureName READ failureName NOTIFY failureChanged)
  Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
  Q_PROPERTY(bool confirmUninstall READ confirmUninstall WRITE setConfirmUninstall NOTIFY
                 confirmUninstallChanged)
  Q_PROPERTY(QString systemProxyNote READ systemProxyNote CONSTANT)
  Q_PROPERTY(QVariantList proxyModes READ proxyModes CONSTANT)

 public:
  /// The side effects and services the model works through. Absent log or picker: the real
  /// ones (journald or standard error; the Qt file dialog). Absent proxy mode memory: none,
  /// every start derives the mode from the saved variables alone.
  struct Services {
    RunOperation runOperation;
    Delivery delivery;
    InstallationCheck checkInstallation;
    std::shared_ptr<InstallerLog> log;
    std::shared_ptr<FilePicker> picker;
    std::shared_ptr<ProxyModeMemory> proxyModeMemory = nullptr;
  };

  /// Designated constructor; never fails and touches nothing outside the process. `home` is an
  /// absolute path; `binary` and `savedInstallation` may be absent.
  InstallerModel(std::string home, std::optional<std::string> binary, InstallerProxy systemProxy,
                 bool installed,
                 std::optional<InstallerDiscovery::SavedInstallation> savedInstallation,
                 bool isPreview, Services services, QObject* parent = nullptr);

  /// Runs discovery (blocking file reads and the desktop proxy settings) and wires the real
  /// operations: the install script of the running bundle and openMailbox. With `preview`,
  /// fixed sample data and no discovery.
  explicit InstallerModel(bool preview = false, QObject* parent = nullptr);

  ~InstallerModel() override;

  // Typed state for C++ callers (the QML properties above are views of these).
  const std::optional<std::string>& binaryPath() const { return binary_; }
  const std::string& profilePath() const { return profile_; }
  InstallerProxyMode proxyMode() const { return proxyMode_; }
  const std::string& manualProxy() const { return manualProxy_; }
  bool busy() const { return busy_; }
  bool installed() const { return installed_; }
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<InstallerFailure>& failure() const { return failure_; }
  bool showSettings() const { return showSettings_; }
  bool confirmUninstall() const { return confirmUninstall_; }
  const std::string& home() const { return home_; }
  const InstallerProxy& systemProxy() const { return systemProxy_; }
  bool isPreview() const { return isPreview_; }
  bool started() const { return started_; }

  void setProxyMode(InstallerProxyMode mode);
  void setManualProxy(std::string address);
  void setShowSettings(bool show);
  void setConfirmUninstall(bool confirm);

  /// The installation the current choices describe; absent when no program is chosen.
  /// Computed on every call (resolves links of `profile` and `home`).
  std::optional<InstallerConfiguration> configuration() const;

  /// The automatic start: once per process, never in preview. Installs when nothing is
  /// installed, otherwise hands the mailbox over. Never fails.
  QCoro::Task<> startIfNeeded();

  /// When the window is brought to the front again: an installation that stopped serving since
  /// it was last checked shows its failure. Nothing while an operation runs or nothing is
  /// installed.
  QCoro::Task<> recheckInstallation();

  /// The user asked to close while an operation runs: the status says that the window closes
  /// when it ends (the shell closes it then).
  void announceClosingWhenDone();
  bool closingWhenDone() const { return closingWhenDone_; }

  /// Requests stop of the running operation's script run (the runner yields cancellation,
  /// reported as a failed install or uninstall). Nothing happens when none runs.
  void cancelRunningOperation();
  /// The same, only when the running operation is the automatic start's: an operation the
  /// user started from a button runs on when the window goes away.
  void cancelStartTask();

  /// The operations as awaitable coroutines; failures are reported, never returned.
  QCoro::Task<> installOperation();
  QCoro::Task<> uninstallOperation();
  QCoro::Task<> deliverMailboxOperation();

  // QML-facing: each starts the operation and returns at once.
  Q_INVOKABLE void install();
  Q_INVOKABLE void uninstall();
  Q_INVOKABLE void deliverMailbox();
  /// Modal pickers: they block in the dialog's event loop and ignore `busy` and preview.
  Q_INVOKABLE void selectBinary();
  Q_INVOKABLE void selectProfile();

  // Property readers for QML.
  QString binaryText() const;
  bool hasBinary() const { return binary_.has_value(); }
  QString profileText() const;
  QString proxyModeText() const;
  void setProxyModeText(const QString& mode);  // unknown values are ignored
  QString manualProxyText() const;
  void setManualProxyText(const QString& address);
  QString statusText() const;
  bool hasStatus() const { return status_.has_value() || (closingWhenDone_ && busy_); }
  QString failureMessage() const;
  bool hasFailure() const { return failure_.has_value(); }
  QString failureName() const;
  QString systemProxyNote() const;
  QVariantList proxyModes() const;

 signals:
  void binaryChanged();
  void profileChanged();
  void proxyModeChanged();
  void manualProxyChanged();
  void busyChanged();
  void installedChanged();
  void statusChanged();
  void failureChanged();
  void showSettingsChanged();
  void confirmUninstallChanged();

 private:
  struct Startup;  // what convenience construction discovered
  class BusyScope;
  static Startup previewStartup();
  static Startup discoveredStartup();
  InstallerModel(Startup startup, bool preview, QObject* parent);

  QCoro::Task<OperationResult> returnToApp();
  QCoro::Task<Result<void>> checkInstalled();
  QCoro::Task<OperationResult> runScript(InstallerAction action,
                                         InstallerConfiguration configuration,
                                         ProxyEnvironment environment);
  Result<ProxyEnvironment> settleProxyEnvironment() const;
  InstallerConfiguration uninstallConfiguration() const;
  /// `folder` when it is a directory, else the home directory.
  std::string startFolder(const std::string& folder) const;
  void report(InstallerFailure failure, std::string_view event);
  void report(const EngineError& error, std::string_view event, InstallerFailure fallback);

  void setBinary(std::optional<std::string> binary);
  void setProfile(std::string profile);
  void setBusy(bool busy);
  void setInstalled(bool installed);
  void setStatus(std::optional<std::string> status);
  void setFailure(std::optional<InstallerFailure> failure);
  void logInfo(const std::string& line) const;

  // Observable state.
  std::optional<std::string> binary_;
  std::string profile_;
  InstallerProxyMode proxyMode_ = InstallerProxyMode::system;
  std::string manualProxy_;
  bool busy_ = false;
  bool installed_ = false;
  std::optional<std::string> status_;
  std::optional<InstallerFailure> failure_;
  bool showSettings_ = false;
  bool confirmUninstall_ = false;

  // Fixed at construction unless noted.
  std::string home_;
  InstallerProxy systemProxy_;
  bool isPreview_ = false;
  bool existingInstallationValid_ = false;
  RunOperation runOperation_;
  Delivery delivery_;
  InstallationCheck checkInstallation_;
  // The program the installed helper runs: the saved one, then each successful install's.
  std::optional<std::string> installedBinary_;
  bool started_ = false;  // set once by startIfNeeded
  std::optional<std::string> savedManualProxy_;
  ProxyEnvironment savedProxyEnvironment_;
  std::shared_ptr<InstallerLog> log_;
  std::shared_ptr<FilePicker> picker_;
  std::shared_ptr<ProxyModeMemory> proxyModeMemory_;
  std::optional<std::stop_source> runningStop_;  // the script run in progress, if any
  bool startTaskRunning_ = false;                // startIfNeeded awaits an operation
  bool closingWhenDone_ = false;
};

}  // namespace installer
