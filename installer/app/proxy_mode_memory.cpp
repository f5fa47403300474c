#include "installer/app/proxy_mode_memory.h"

#include <QSettings>
#include <QStandardPaths>

#include <string>

namespace installer {
namespace {

constexpr const char* kSettingsFile = "/lumoGauge/helper.conf";
constexpr const char* kModeKey = "proxyMode";

class SettingsProxyModeMemory final : public ProxyModeMemory {
 public:
  SettingsProxyModeMemory()
      : settings_(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kSettingsFile,
            QSettings::IniFormat) {}

  std::optional<InstallerProxyMode> recall() const override {
    return proxyModeFromRawValue(settings_.value(kModeKey).toString().toStdString());
  }

  void remember(InstallerProxyMode mode) override {
    settings_.setValue(kModeKey, QString::fromStdString(std::string(rawValue(mode))));
    settings_.sync();
  }

 private:
  mutable QSettings settings_;
};

}  // namespace

std::shared_ptr<ProxyModeMemory> makeProxyModeMemory() {
  return std::make_shared<SettingsProxyModeMemory>();
}

}  // namespace installer
