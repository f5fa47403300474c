#pragma once
// Where the system proxy settings come from: the desktop's GSettings proxy store, translated
// into the settings dictionary that InstallerProxy::system reads.

#include <string>

#include "common/json.h"

// GLib's own type, declared here so that no GIO header (which clashes with Qt's keywords)
// reaches the application through this one.
struct _GSettingsBackend;

namespace installer {

/// A source of the settings dictionary (a JSON object of typed values: "HTTPEnable",
/// "HTTPProxy", "HTTPPort", ..., "ExceptionsList", "ProxyAutoConfigEnable", ...).
class ProxySettingsSource {
 public:
  virtual ~ProxySettingsSource() = default;
  /// The current settings; an empty object when there are none. Never fails; may block briefly.
  virtual common::Json proxySettings() const = 0;
};

/// GSettings "org.gnome.system.proxy" and its ".http", ".https" and ".socks" children.
/// mode "manual": each type with a non-empty host and a non-zero port becomes an enabled
/// entry (with "use-same-proxy" the http entry serves https too) and "ignore-hosts" the
/// exceptions list; mode "auto": "ProxyAutoConfigEnable" with a configuration URL, else
/// "ProxyAutoDiscoveryEnable", and the exceptions list; mode "none": nothing. A schema that
/// is not installed, or a key of an unexpected type, is treated as absent (GSettings would
/// abort on either). Credentials are never read.
class GSettingsProxySource : public ProxySettingsSource {
 public:
  /// `backend` null: the process's default backend. `schemaId` names the parent schema.
  explicit GSettingsProxySource(_GSettingsBackend* backend = nullptr,
                                std::string schemaId = "org.gnome.system.proxy");
  common::Json proxySettings() const override;

 private:
  _GSettingsBackend* backend_;
  std::string schemaId_;
};

}  // namespace installer
