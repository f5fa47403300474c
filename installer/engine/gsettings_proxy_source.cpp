/*
 * Reads the desktop's proxy choice through GSettings and turns it into a flat JSON dictionary. The
 * proxySettings method opens the parent schema, picks a branch by its mode, and in manual mode
 * opens a further reader for each child schema. Lookups go through SchemaReader, which answers
 * with an optional, so a missing schema or key simply leaves its entries out of the dictionary.
 * Nothing is cached: each call looks the schemas up again.
 */
#include "installer/engine/gsettings_proxy_source.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace installer {
namespace {

struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaDeleter {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct VariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// One schema's settings, read defensively: a key the installed schema lacks, or holds with
// another type, reads as absent instead of aborting the process.
class SchemaReader {
 public:
  SchemaReader(GSettingsBackend* backend, const std::string& schemaId) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return;  // no schemas installed at all
    // TRUE searches the parent sources as well. The lookup returns null for a schema that is not
    // installed, where g_settings_new would abort, and otherwise hands over a reference that
    // schema_ must release.
    schema_.reset(g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE));
    if (!schema_) return;
    settings_.reset(g_settings_new_full(schema_.get(), backend, nullptr));
  }

  bool present() const { return settings_ != nullptr; }

  std::optional<std::string> string(const char* key) const {
    VariantPtr value = get(key, G_VARIANT_TYPE_STRING);
    if (!value) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
  }

  std::optional<bool> boolean(const char* key) const {
    VariantPtr value = get(key, G_VARIANT_TYPE_BOOLEAN);
    if (!value) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
  }

  std::optional<int> integer(const char* key) const {
    VariantPtr value = get(key, G_VARIANT_TYPE_INT32);
    if (!value) return std::nullopt;
    return g_variant_get_int32(value.get());
  }

  std::optional<std::vector<std::string>> strings(const char* key) const {
    VariantPtr value = get(key, G_VARIANT_TYPE_STRING_ARRAY);
    if (!value) return std::nullopt;
    std::vector<std::string> result;
    gsize count = 0;
    const gchar** items = g_variant_get_strv(value.get(), &count);
    for (gsize i = 0; i < count; ++i) result.emplace_back(items[i]);
    g_free(items);  // the array only; the strings belong to the variant
    return result;
  }

 private:
  VariantPtr get(const char* key, const GVariantType* type) const {
    // The key must be checked before the read, since g_settings_get_value aborts on a key the
    // schema does not have. The settings_ test comes first because schema_ may be null when
    // settings_ is.
    if (!settings_ || !g_settings_schema_has_key(schema_.get(), key)) return nullptr;
    VariantPtr value(g_settings_get_value(settings_.get(), key));
    // The typed g_variant_get functions need a value of the matching type, so a mismatch ends here
    // as null.
    if (!value || !g_variant_is_of_type(value.get(), type)) return nullptr;
    return value;
  }

  std::unique_ptr<GSettingsSchema, SchemaDeleter> schema_;
  std::unique_ptr<GSettings, GObjectDeleter> settings_;
};

struct SchemaEndpoint {
  std::string host;
  int port;
};

// A proxy type counts as set only with a host and a port.
std::optional<SchemaEndpoint> endpoint(const SchemaReader& reader) {
  auto host = reader.string("host");
  auto port = reader.integer("port");
  // A host of proxy.lan with port 0 yields no entry, just as an empty host with port 8080 does.
  if (!host || host->empty() || !port || *port == 0) return std::nullopt;
  return SchemaEndpoint{std::move(*host), *port};
}

void addEntry(common::Json& settings, std::string_view prefix,
              const std::optional<SchemaEndpoint>& entry) {
  if (!entry) return;
  std::string key(prefix);
  settings[key + "Enable"] = 1;
  settings[key + "Proxy"] = entry->host;
  settings[key + "Port"] = entry->port;
}

void addManualEntries(common::Json& settings, GSettingsBackend* backend,
                      const std::string& schemaId, bool useSameProxy) {
  auto http = endpoint(SchemaReader(backend, schemaId + ".http"));
  // The shared http entry serves https only if it is usable; with the flag set but no http host or
  // port, https still reads its own schema.
  auto https = useSameProxy && http ? http : endpoint(SchemaReader(backend, schemaId + ".https"));
  addEntry(settings, "HTTP", http);
  addEntry(settings, "HTTPS", https);
  addEntry(settings, "SOCKS", endpoint(SchemaReader(backend, schemaId + ".socks")));
}

}  // namespace

// Only the pointer is stored and no reference is taken, so a non-null backend must outlive this
// object.
GSettingsProxySource::GSettingsProxySource(_GSettingsBackend* backend, std::string schemaId)
    : backend_(backend), schemaId_(std::move(schemaId)) {}

common::Json GSettingsProxySource::proxySettings() const {
  common::Json settings = common::Json::object();
  SchemaReader proxy(backend_, schemaId_);
  if (!proxy.present()) return settings;
  std::string mode = proxy.string("mode").value_or("none");
  if (mode == "manual") {
    addManualEntries(settings, backend_, schemaId_,
                     proxy.boolean("use-same-proxy").value_or(false));
  } else if (mode == "auto") {
    std::string url = proxy.string("autoconfig-url").value_or("");
    if (url.empty()) {
      settings["ProxyAutoDiscoveryEnable"] = 1;
    } else {
      settings["ProxyAutoConfigEnable"] = 1;
      settings["ProxyAutoConfigURLString"] = url;
    }
  } else {
    return settings;  // "none": the desktop uses no proxy, so its exception list means nothing
  }
  // Reached in manual and auto mode alone. A missing key leaves ExceptionsList out, while an empty
  // list is stored as an empty array.
  if (auto hosts = proxy.strings("ignore-hosts")) settings["ExceptionsList"] = *hosts;
  return settings;
}

}  // namespace installer
