#pragma once
// The session's proxy variables as a source of system proxy settings: desktops without the
// GNOME proxy store (KDE, XFCE, a plain window manager) announce their proxy this way.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/engine/gsettings_proxy_source.h"

namespace installer {

/// Translates http_proxy/HTTP_PROXY, https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY and
/// no_proxy/NO_PROXY (the lower-case name first, as curl and Node read them) into the settings
/// dictionary, so that they pass the same translation and checks as the desktop's settings:
/// - an "http" address becomes the entry of its variable (HTTP or HTTPS); an "http" ALL_PROXY
///   serves both where their own variables give nothing;
/// - a "socks5" address in ALL_PROXY becomes the SOCKS entry;
/// - a missing port is the scheme's default (80, 1080);
/// - the exceptions list is NO_PROXY split at commas, blanks trimmed.
/// Addresses the dictionary cannot carry unchanged are left out: another scheme ("https",
/// "socks5h", ...), user information (the dictionary has no credentials), a path, a query.
class EnvironmentProxySource : public ProxySettingsSource {
 public:
  using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

  /// `lookup` absent: the process's own environment.
  explicit EnvironmentProxySource(Lookup lookup = {});
  common::Json proxySettings() const override;

 private:
  Lookup lookup_;
};

}  // namespace installer
