// The things the installer does for the user: install, uninstall, hand the mailbox over and
// let the user pick the program and the login directory.

#include <QCoreApplication>
#include <QPointer>

#include <filesystem>
#include <system_error>

#include "common/installation/installation_layout.h"
#include "common/paths.h"
#include "installer/app/installer_model.h"

namespace installer {
namespace {

constexpr std::string_view kInstallEvent = "helper_install";
constexpr std::string_view kUninstallEvent = "helper_uninstall";
constexpr std::string_view kReturnEvent = "helper_return";
constexpr std::string_view kLaunchEvent = "helper_launch";

// Fills the program field of an uninstall when no program is known; it is never run.
constexpr std::string_view kPlaceholderProgram = "/usr/bin/false";

std::string translated(const char* chinese) {
  return QCoreApplication::translate("lumoGauge", chinese).toStdString();
}

}  // namespace

// A folder that does not exist would leave the dialog in the process's working directory.
std::string InstallerModel::startFolder(const std::string& folder) const {
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder : home_;
}

void InstallerModel::install() {
  installOperation();
}
void InstallerModel::uninstall() {
  uninstallOperation();
}
void InstallerModel::deliverMailbox() {
  deliverMailboxOperation();
}

// Sets busy for the life of an operation's frame and clears it on every way out: a return, a
// reported failure, an exception, or the frame destroyed while suspended. Quitting is refused
// while busy, so a busy flag left set would keep the application from closing. It also keeps
// a guard: the model may be destroyed while the operation is suspended, and then nothing of it
// may be touched when the awaited work comes back.
class InstallerModel::BusyScope {
 public:
  explicit BusyScope(InstallerModel& model) : model_(&model) { model.setBusy(true); }
  ~BusyScope() {
    if (model_) model_->setBusy(false);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  bool alive() const { return !model_.isNull(); }

 private:
  QPointer<InstallerModel> model_;
};

// Every operation below reports what it cannot finish: its own failures as they are, anything
// thrown (no thread for the script, no memory) as the operation's fallback failure. Either is
// reported before busy is cleared, so whoever sees the operation end sees its failure too.

QCoro::Task<> InstallerModel::installOperation() {
  if (busy_ || isPreview_) co_return;
  QPointer<InstallerModel> alive(this);
  // Outside the try, so that a failure thrown is reported while still busy.
  std::optional<BusyScope> busy;
  try {
    const auto configuration = this->configuration();
    if (!configuration) {
      report(InstallerFailure::cliMissing, kInstallEvent);
      co_return;
    }
    if (auto valid = configuration->validate(); !valid) {
      report(valid.error(), kInstallEvent);
      co_return;
    }
    auto environment = settleProxyEnvironment();
    if (!environment) {
      report(environment.error(), kInstallEvent);
      co_return;
    }

    busy.emplace(*this);
    setFailure(std::nullopt);
    setStatus(translated("正在安装刷新助手…"));
    logInfo("event=helper_install state=started");
    const auto ran = co_await runScript(InstallerAction::install, *configuration, *environment);
    if (!busy->alive()) co_return;
    if (!ran) {
      report(ran.error(), kInstallEvent, InstallerFailure::installFailed);
      co_return;
    }

    installedBinary_ = configuration->binary();
    if (proxyModeMemory_) proxyModeMemory_->remember(proxyMode_);
    setInstalled(true);
    setShowSettings(false);
    logInfo("event=helper_install state=completed next=return_to_app");
    const auto returned = co_await returnToApp();
    if (busy->alive() && !returned) {
      report(returned.error(), kInstallEvent, InstallerFailure::installFailed);
    }
  } catch (...) {
    if (alive) report(InstallerFailure::installFailed, kInstallEvent);
  }
}

QCoro::Task<> InstallerModel::uninstallOperation() {
  if (busy_ || isPreview_) co_return;
  QPointer<InstallerModel> alive(this);
  std::optional<BusyScope> busy;
  try {
    auto configuration = uninstallConfiguration();

    busy.emplace(*this);
    setFailure(std::nullopt);
    setStatus(translated("正在卸载刷新助手…"));
    logInfo("event=helper_uninstall state=started");
    // An uninstall never passes proxy variables on.
    const auto ran = co_await runScript(InstallerAction::uninstall, std::move(configuration),
                                        ProxyEnvironment{});
    if (!busy->alive()) co_return;
    if (!ran) {
      report(ran.error(), kUninstallEvent, InstallerFailure::uninstallFailed);
      co_return;
    }

    installedBinary_.reset();
    setInstalled(false);
    setShowSettings(true);
    setStatus(translated("刷新助手已卸载。Claude Code 和登录状态保持不变。"));
    logInfo("event=helper_uninstall state=completed");
  } catch (...) {
    if (alive) report(InstallerFailure::uninstallFailed, kUninstallEvent);
  }
}

QCoro::Task<> InstallerModel::deliverMailboxOperation() {
  if (busy_ || isPreview_) co_return;
  QPointer<InstallerModel> alive(this);
  std::optional<BusyScope> busy;
  try {
    busy.emplace(*this);
    setFailure(std::nullopt);
    // Files left behind are no helper: handing over to one that does not run would be a
    // failure reported as success.
    const auto ready = co_await checkInstalled();
    if (!busy->alive()) co_return;
    if (!ready) {
      report(ready.error(), kReturnEvent);
      co_return;
    }
    const auto returned = co_await returnToApp();
    if (busy->alive() && !returned) {
      report(returned.error(), kReturnEvent, InstallerFailure::appMissing);
    }
  } catch (...) {
    if (alive) report(InstallerFailure::appMissing, kReturnEvent);
  }
}

QCoro::Task<> InstallerModel::recheckInstallation() {
  if (!started_ || busy_ || isPreview_ || !installed_ || failure_) co_return;
  QPointer<InstallerModel> alive(this);
  std::optional<BusyScope> busy;
  try {
    busy.emplace(*this);
    const auto ready = co_await checkInstalled();
    if (busy->alive() && !ready) report(ready.error(), kLaunchEvent);
  } catch (...) {
    if (alive) report(InstallerFailure::installFailed, kLaunchEvent);
  }
}

QCoro::Task<Result<void>> InstallerModel::checkInstalled() {
  auto ready = co_await checkInstallation_(home_, installedBinary_);
  co_return ready;
}

QCoro::Task<OperationResult> InstallerModel::returnToApp() {
  setStatus(translated("助手已安装，正在返回 lumoGauge…"));
  // Derived from home alone: the main application learns exactly this path.
  const auto mailbox = common::joinPath(home_, installation::kMailboxRelativePath);

  QPointer<InstallerModel> alive(this);
  auto delivered = co_await delivery_(mailbox);
  if (!alive || !delivered) co_return delivered;

  setShowSettings(false);
  setStatus(translated("助手已就绪。你可以关闭此窗口。"));
  logInfo("event=helper_return state=completed");
  co_return delivered;
}

QCoro::Task<OperationResult> InstallerModel::runScript(InstallerAction action,
                                                       InstallerConfiguration configuration,
                                                       ProxyEnvironment environment) {
  QPointer<InstallerModel> alive(this);
  runningStop_.emplace();
  std::optional<OperationResult> result;
  try {
    result = co_await runOperation_(action, std::move(configuration), std::move(environment),
                                    runningStop_->get_token());
  } catch (...) {
    if (alive) runningStop_.reset();
    throw;
  }
  if (alive) runningStop_.reset();
  co_return *std::move(result);
}

Result<ProxyEnvironment> InstallerModel::settleProxyEnvironment() const {
  switch (proxyMode_) {
    case InstallerProxyMode::system:
      if (systemProxy_.requiresManualAddress) return common::fail(InstallerFailure::automaticProxy);
      return systemProxy_.environment;
    case InstallerProxyMode::manual:
      // An untouched address reinstalls exactly what was installed, NO_PROXY included.
      if (savedManualProxy_ == manualProxy_) return savedProxyEnvironment_;
      return InstallerProxy::manual(manualProxy_);
    case InstallerProxyMode::direct:
      break;
  }
  return ProxyEnvironment{};
}

InstallerConfiguration InstallerModel::uninstallConfiguration() const {
  if (auto configuration = this->configuration()) return *std::move(configuration);
  return InstallerConfiguration(std::string(kPlaceholderProgram),
                                common::joinPath(profile_, ".claude.json"), std::nullopt, home_);
}

void InstallerModel::selectBinary() {
  FilePickerRequest request;
  request.title = translated("选择官方 Claude Code 程序");
  request.prompt = translated("选择");
  request.chooseDirectories = false;
  request.startFolder =
      startFolder(binary_ ? common::parentPath(*binary_) : common::joinPath(home_, ".local/bin"));
  auto answer = picker_->choose(request);
  if (!answer.confirmed) return;
  setBinary(std::move(answer.path));
  setFailure(std::nullopt);
  // The installed helper still runs the old choice until the reinstall.
  setStatus(std::nullopt);
}

void InstallerModel::selectProfile() {
  FilePickerRequest request;
  request.title = translated("选择 Claude 登录目录");
  request.prompt = translated("选择");
  request.message = translated("请选择包含 .claude.json 的目录。默认登录目录是你的个人文件夹。");
  request.chooseDirectories = true;
  request.startFolder = startFolder(profile_);
  auto answer = picker_->choose(request);
  if (!answer.confirmed || !answer.path) return;
  setProfile(*std::move(answer.path));
  setFailure(std::nullopt);
  setStatus(std::nullopt);
}

}  // namespace installer
