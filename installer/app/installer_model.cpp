#include "installer/app/installer_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>

#include <array>
#include <utility>

#include "common/installation/installation_layout.h"
#include "common/paths.h"

namespace installer {
namespace {

using installation::kProxyAddressVariables;

// An earlier manual installation is recognised by its address, looked up in this order:
// ALL_PROXY, all_proxy, HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy. The layout lists
// the upper-case names first, each at the same position as its lower-case twin.
constexpr std::array<std::string_view, 6> kManualAddressKeys = {
    kProxyAddressVariables[2], kProxyAddressVariables[5], kProxyAddressVariables[1],
    kProxyAddressVariables[4], kProxyAddressVariables[0], kProxyAddressVariables[3]};
// Pins positions 0, 1 and 5 at compile time, so a reordering of the layout that moves one of them
// stops the build instead of changing which address wins.
static_assert(kManualAddressKeys[0] == "ALL_PROXY" && kManualAddressKeys[1] == "all_proxy" &&
              kManualAddressKeys[5] == "http_proxy");

}  // namespace

InstallerModel::InstallerModel(std::string home, std::optional<std::string> binary,
                               InstallerProxy systemProxy, bool installed,
                               std::optional<InstallerDiscovery::SavedInstallation> saved,
                               bool isPreview, Services services, QObject* parent)
    : QObject(parent),
      binary_(std::move(binary)),
      profile_(saved ? saved->profile : home),
      installed_(installed),
      home_(std::move(home)),
      systemProxy_(std::move(systemProxy)),
      isPreview_(isPreview),
      existingInstallationValid_(saved.has_value()),
      runOperation_(std::move(services.runOperation)),
      delivery_(std::move(services.delivery)),
      checkInstallation_(std::move(services.checkInstallation)),
      installedBinary_(saved ? std::optional(saved->binary) : std::nullopt),
      log_(services.log ? std::move(services.log) : makeInstallerLog()),
      picker_(services.picker ? std::move(services.picker) : makeFilePicker()),
      proxyModeMemory_(std::move(services.proxyModeMemory)) {
  if (!saved) return;
  // A mode the user chose stays that mode, whatever the system's proxy says today.
  const auto remembered = proxyModeMemory_ ? proxyModeMemory_->recall() : std::nullopt;
  if (remembered == InstallerProxyMode::system) return;
  if (remembered == InstallerProxyMode::direct) {
    proxyMode_ = InstallerProxyMode::direct;
    return;
  }
  if (remembered != InstallerProxyMode::manual &&
      saved->proxyEnvironment == systemProxy_.environment) {
    return;
  }
  for (auto key : kManualAddressKeys) {
    auto found = saved->proxyEnvironment.find(std::string(key));
    if (found == saved->proxyEnvironment.end()) continue;
    proxyMode_ = InstallerProxyMode::manual;
    manualProxy_ = found->second;
    savedManualProxy_ = found->second;
    savedProxyEnvironment_ = saved->proxyEnvironment;
    return;
  }
  proxyMode_ = InstallerProxyMode::direct;
}

// This only requests a stop and does not wait, so a suspended operation may outlive the model.
InstallerModel::~InstallerModel() {
  cancelRunningOperation();
}

std::optional<InstallerConfiguration> InstallerModel::configuration() const {
  if (!binary_) return std::nullopt;
  std::optional<std::string> profileDirectory;
  // Links are resolved on both sides, so a profile that is a link to home counts as home and
  // yields no separate directory. The path of ".claude.json" still uses the profile as it was
  // chosen.
  if (common::resolveSymlinks(profile_) != common::resolveSymlinks(home_)) {
    profileDirectory = profile_;
  }
  return InstallerConfiguration(*binary_, common::joinPath(profile_, ".claude.json"),
                                std::move(profileDirectory), home_);
}

QCoro::Task<> InstallerModel::startIfNeeded() {
  if (started_ || isPreview_) co_return;
  // Set before the first suspension, so a second call made while the first is waiting returns at
  // once.
  started_ = true;
  logInfo(std::string("event=helper_launch installed=") + (installed_ ? "true" : "false"));
  // Something is installed but its saved settings could not be used. Neither operation runs; the
  // failure opens the settings for the user.
  if (installed_ && !existingInstallationValid_) {
    report(InstallerFailure::installFailed, "helper_launch");
    co_return;
  }
  // The model can be destroyed while the operation is awaited. The guarded pointer then becomes
  // null, and the flag below must not be touched.
  QPointer<InstallerModel> alive(this);
  startTaskRunning_ = true;
  if (!installed_) {
    co_await installOperation();
  } else {
    co_await deliverMailboxOperation();
  }
  if (alive) startTaskRunning_ = false;
}

void InstallerModel::cancelRunningOperation() {
  if (runningStop_) runningStop_->request_stop();
}

// The flag is set only around the automatic start's await, which is how this leaves an operation
// started from a button running.
void InstallerModel::cancelStartTask() {
  if (startTaskRunning_) cancelRunningOperation();
}

void InstallerModel::report(InstallerFailure failure, std::string_view event) {
  setFailure(failure);
  setStatus(std::nullopt);
  setShowSettings(true);
  log_->error("event=" + std::string(event) +
              " state=failed reason=" + std::string(caseName(failure)));
}

void InstallerModel::report(const EngineError& error, std::string_view event,
                            InstallerFailure fallback) {
  // An error that is not an InstallerFailure, such as cancellation, is reported as the caller's
  // fallback.
  const auto* failure = std::get_if<InstallerFailure>(&error);
  report(failure ? *failure : fallback, event);
}

void InstallerModel::logInfo(const std::string& line) const {
  log_->info(line);
}

// Every assignment notifies, also when the value is unchanged: the window re-renders from it.

void InstallerModel::setBinary(std::optional<std::string> binary) {
  // The value is stored before the signal because directly connected slots run inside emit and
  // read it back. The other setters keep the same order.
  binary_ = std::move(binary);
  emit binaryChanged();
}

void InstallerModel::setProfile(std::string profile) {
  profile_ = std::move(profile);
  emit profileChanged();
}

void InstallerModel::setProxyMode(InstallerProxyMode mode) {
  proxyMode_ = mode;
  emit proxyModeChanged();
}

void InstallerModel::setManualProxy(std::string address) {
  manualProxy_ = std::move(address);
  emit manualProxyChanged();
}

void InstallerModel::setBusy(bool busy) {
  busy_ = busy;
  emit busyChanged();
}

void InstallerModel::setInstalled(bool installed) {
  installed_ = installed;
  emit installedChanged();
}

void InstallerModel::setStatus(std::optional<std::string> status) {
  status_ = std::move(status);
  emit statusChanged();
}

void InstallerModel::setFailure(std::optional<InstallerFailure> failure) {
  failure_ = failure;
  emit failureChanged();
}

void InstallerModel::setShowSettings(bool show) {
  showSettings_ = show;
  emit showSettingsChanged();
}

void InstallerModel::setConfirmUninstall(bool confirm) {
  confirmUninstall_ = confirm;
  emit confirmUninstallChanged();
}

QString InstallerModel::binaryText() const {
  return binary_ ? QString::fromStdString(*binary_) : QString();
}

QString InstallerModel::profileText() const {
  return QString::fromStdString(profile_);
}

QString InstallerModel::proxyModeText() const {
  return QString::fromStdString(std::string(rawValue(proxyMode_)));
}

void InstallerModel::setProxyModeText(const QString& mode) {
  // Text that does not parse changes nothing and sends no signal.
  if (auto parsed = proxyModeFromRawValue(mode.toStdString())) setProxyMode(*parsed);
}

QString InstallerModel::manualProxyText() const {
  return QString::fromStdString(manualProxy_);
}

void InstallerModel::setManualProxyText(const QString& address) {
  setManualProxy(address.toStdString());
}

void InstallerModel::announceClosingWhenDone() {
  closingWhenDone_ = true;
  emit statusChanged();
}

QString InstallerModel::statusText() const {
  QString text = status_ ? QString::fromStdString(*status_) : QString();
  if (closingWhenDone_ && busy_) {
    if (!text.isEmpty()) text += ' ';
    text += QCoreApplication::translate("lumoGauge", "操作完成后将关闭此窗口。");
  }
  return text;
}

QString InstallerModel::failureMessage() const {
  return failure_ ? QString::fromStdString(errorDescription(*failure_)) : QString();
}

QString InstallerModel::failureName() const {
  return failure_ ? QString::fromStdString(std::string(caseName(*failure_))) : QString();
}

QString InstallerModel::systemProxyNote() const {
  // Checked first, so the request for a manual address wins even if the environment also holds
  // one.
  if (systemProxy_.requiresManualAddress) {
    return QCoreApplication::translate("lumoGauge",
                                       "系统使用自动代理。请手动填写可直接连接的代理地址。");
  }
  // The system proxy holds its addresses under the upper-case names.
  for (auto key : kProxyAddressVariables) {
    if (systemProxy_.environment.contains(std::string(key))) {
      return QCoreApplication::translate("lumoGauge", "已检测到系统代理。");
    }
  }
  return QCoreApplication::translate("lumoGauge", "未检测到系统代理。需要代理时，可手动填写。");
}

QVariantList InstallerModel::proxyModes() const {
  QVariantList modes;
  for (auto mode : kAllProxyModes) {
    // "value" is the same raw text that setProxyModeText parses, so a chosen entry can be written
    // straight back to proxyMode; "title" is for display.
    modes.append(QVariantMap{{"value", QString::fromStdString(std::string(rawValue(mode)))},
                             {"title", QString::fromStdString(title(mode))}});
  }
  return modes;
}

}  // namespace installer
