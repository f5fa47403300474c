#pragma once
// The proxy the helper's agent is given: from the desktop's settings, typed by hand, or none.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "installer/engine/installer_discovery.h"
#include "installer/engine/installer_failure.h"

namespace installer {

class ProxySettingsSource;

struct InstallerProxy {
  ProxyEnvironment environment;  // any of HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY
  bool requiresManualAddress = false;

  /// The live system proxy: the desktop's settings (GSettings "org.gnome.system.proxy"), or,
  /// when they give no proxy and no automatic one (none set, no schema), the session's proxy
  /// variables; either translated into the settings dictionary and passed to system(). Never
  /// fails; nothing found gives the default.
  static InstallerProxy currentSystem();
  /// The same over other sources of settings (tests).
  static InstallerProxy currentSystem(const ProxySettingsSource& desktop,
                                      const ProxySettingsSource& session);
  /// One source alone.
  static InstallerProxy currentSystem(const ProxySettingsSource& source);
  /// From a settings dictionary: a JSON object whose members are typed values ("HTTPEnable",
  /// "HTTPProxy", "HTTPPort", "HTTPS...", "SOCKS...", "ExceptionsList",
  /// "ProxyAutoConfigEnable", "ProxyAutoDiscoveryEnable").
  static InstallerProxy system(const common::Json& settings);
  /// The variables for a typed address, or invalidProxy.
  static Result<ProxyEnvironment> manual(std::string_view address);

  friend bool operator==(const InstallerProxy&, const InstallerProxy&) = default;
};

enum class InstallerProxyMode { system, manual, direct };

inline constexpr std::array<InstallerProxyMode, 3> kAllProxyModes = {
    InstallerProxyMode::system, InstallerProxyMode::manual, InstallerProxyMode::direct};

/// "system", "manual", "direct".
std::string_view rawValue(InstallerProxyMode mode);
std::optional<InstallerProxyMode> proxyModeFromRawValue(std::string_view raw);
/// The localized title ("使用系统代理", "填写代理地址", "不设置代理" untranslated).
std::string title(InstallerProxyMode mode);

}  // namespace installer
