/*
 * Builds proxy environment variables from a settings dictionary or from an address typed by hand.
 * The JSON of a source goes through system(), which composes an address per table row, adds the
 * exception list and decides whether the user has to type an address. The desktop is asked first,
 * and the session only if the desktop gave neither an address nor an automatic proxy. Unusable
 * settings simply drop out on that path, while manual() reports a failure. The mode functions map
 * enum values to raw and displayed text by table index.
 */
#include "installer/engine/installer_proxy.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/installation/installation_layout.h"
#include "common/json_number.h"
#include "common/proxy_address.h"
#include "common/unicode.h"
#include "installer/engine/environment_proxy_source.h"
#include "installer/engine/gsettings_proxy_source.h"

namespace installer {
namespace {

struct ProxyRow {
  std::string_view prefix;
  std::string_view scheme;
  std::string_view variable;
};

// The variables the system proxy and a typed address are written to: the upper-case names.
constexpr std::string_view kHttpProxy = installation::kProxyAddressVariables[0];
constexpr std::string_view kHttpsProxy = installation::kProxyAddressVariables[1];
constexpr std::string_view kAllProxy = installation::kProxyAddressVariables[2];
constexpr std::string_view kNoProxy = installation::kProxyExceptionVariables[0];
// The names above are picked by position in the shared layout arrays, so moving one of these three
// there stops the build here.
static_assert(kHttpProxy == "HTTP_PROXY" && kAllProxy == "ALL_PROXY" && kNoProxy == "NO_PROXY");

// The secure-web proxy is reached with plain "http" as well: the proxy itself is not TLS.
constexpr std::array<ProxyRow, 3> kProxyRows = {{
    {"HTTP", "http", kHttpProxy},
    {"HTTPS", "http", kHttpsProxy},
    {"SOCKS", "socks5", kAllProxy},
}};

struct ModeText {
  std::string_view raw;
  std::string_view title;
};

// Rows follow the order of InstallerProxyMode, whose value is the index.
constexpr std::array<ModeText, 3> kModeTexts = {{
    {"system", "使用系统代理"},
    {"manual", "填写代理地址"},
    {"direct", "不设置代理"},
}};

// Joins the two parts into one key: "HTTPS" and "Port" look up "HTTPSPort".
const common::Json* setting(const common::Json& settings, std::string_view prefix,
                            std::string_view suffix) {
  return common::member(settings, std::string(prefix) + std::string(suffix));
}

// A boolean, or a number that is not zero (booleans and numbers are one type in the store).
bool isTrue(const common::Json* value) {
  if (value == nullptr) return false;
  if (value->is_boolean()) return value->get<bool>();
  auto number = common::jsonNumber(value);
  return number && *number != 0;
}

// The fraction is cut off before the range test: 8080.9 gives 8080, while 0.5 becomes 0 and is
// refused. Infinity, NaN and values beyond 65535 leave before the cast, which would be undefined
// for them.
std::optional<int> portNumber(const common::Json* value) {
  auto number = common::jsonNumber(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  double whole = std::trunc(*number);
  if (whole < 1 || whole > 65535) return std::nullopt;
  return static_cast<int>(whole);
}

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// The host as a URL writes it: characters a host may not hold percent-encoded, and an IPv6
// address in brackets.
std::string hostForUrl(std::string_view host) {
  // A colon marks the host as IPv6. Brackets already present are removed first, so "::1" and
  // "[::1]" both end as "[::1]". The percent sign of a zone is encoded too: "fe80::1%eth0" becomes
  // "[fe80::1%25eth0]".
  bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6 && host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded = ipv6 ? "[" : "";
  // The unsigned type keeps the table index within 0 to 15 for bytes above 0x7F; a negative char
  // would index outside kHex.
  for (unsigned char c : host) {
    if (isUnreserved(c) || isSubDelimiter(c) || (ipv6 && c == ':')) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  if (ipv6) encoded += ']';
  return encoded;
}

std::optional<std::string> composeAddress(const common::Json& settings, const ProxyRow& row) {
  if (!isTrue(setting(settings, row.prefix, "Enable"))) return std::nullopt;
  const common::Json* host = setting(settings, row.prefix, "Proxy");
  if (host == nullptr || !host->is_string() || host->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  auto port = portNumber(setting(settings, row.prefix, "Port"));
  if (!port) return std::nullopt;
  std::string address = std::string(row.scheme) + "://" +
                        hostForUrl(host->get_ref<const std::string&>()) + ":" +
                        std::to_string(*port);
  if (!common::isValidProxyAddress(address)) return std::nullopt;
  return address;
}

std::optional<std::string> exceptions(const common::Json& settings) {
  const common::Json* list = common::member(settings, "ExceptionsList");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const common::Json& item = (*list)[i];
    if (!item.is_string()) return std::nullopt;
    if (i > 0) joined += ',';
    joined += item.get_ref<const std::string&>();
  }
  if (joined.empty() || joined.size() > common::kMaxProxyValueBytes ||
      common::containsControlCharacter(joined)) {
    return std::nullopt;
  }
  return joined;
}

// NO_PROXY is not in the rows, so an environment holding only exceptions counts as having no
// address.
bool hasAddress(const ProxyEnvironment& environment) {
  return std::any_of(kProxyRows.begin(), kProxyRows.end(), [&](const ProxyRow& row) {
    return environment.count(std::string(row.variable)) > 0;
  });
}

bool describesAutomaticProxy(const common::Json& settings) {
  return isTrue(common::member(settings, "ProxyAutoConfigEnable")) ||
         isTrue(common::member(settings, "ProxyAutoDiscoveryEnable"));
}

}  // namespace

InstallerProxy InstallerProxy::currentSystem() {
  return currentSystem(GSettingsProxySource(), EnvironmentProxySource());
}

InstallerProxy InstallerProxy::currentSystem(const ProxySettingsSource& desktop,
                                             const ProxySettingsSource& session) {
  InstallerProxy fromDesktop = currentSystem(desktop);
  // An automatic proxy on the desktop also ends the search: the user is asked for an address
  // instead of silently getting the session's variables.
  if (fromDesktop.requiresManualAddress || hasAddress(fromDesktop.environment)) return fromDesktop;
  return currentSystem(session);
}

InstallerProxy InstallerProxy::currentSystem(const ProxySettingsSource& source) {
  common::Json settings = source.proxySettings();
  // A source that returns null or another non-object is read as an empty dictionary, which yields
  // the default InstallerProxy.
  return system(settings.is_object() ? settings : common::Json::object());
}

InstallerProxy InstallerProxy::system(const common::Json& settings) {
  InstallerProxy proxy;
  for (const auto& row : kProxyRows) {
    if (auto address = composeAddress(settings, row)) {
      proxy.environment.emplace(std::string(row.variable), std::move(*address));
    }
  }
  if (auto noProxy = exceptions(settings))
    proxy.environment.emplace(std::string(kNoProxy), std::move(*noProxy));
  // An exception list alone gives the helper no way out.
  proxy.requiresManualAddress = describesAutomaticProxy(settings) && !hasAddress(proxy.environment);
  return proxy;
}

// A SOCKS address goes to ALL_PROXY alone, while any other accepted scheme fills both HTTP_PROXY
// and HTTPS_PROXY with the same text. The address is kept as typed; no host encoding is applied
// here.
Result<ProxyEnvironment> InstallerProxy::manual(std::string_view address) {
  auto scheme = common::proxyScheme(address);
  if (!scheme) return common::fail(InstallerFailure::invalidProxy);
  std::string typed(address);
  if (scheme->rfind("socks", 0) == 0) {
    return ProxyEnvironment{{std::string(kAllProxy), typed}};
  }
  return ProxyEnvironment{{std::string(kHttpProxy), typed}, {std::string(kHttpsProxy), typed}};
}

std::string_view rawValue(InstallerProxyMode mode) {
  return kModeTexts.at(static_cast<std::size_t>(mode)).raw;
}

// Matching is exact and case-sensitive, so "System" gives an absent result.
std::optional<InstallerProxyMode> proxyModeFromRawValue(std::string_view raw) {
  for (InstallerProxyMode mode : kAllProxyModes) {
    if (rawValue(mode) == raw) return mode;
  }
  return std::nullopt;
}

std::string title(InstallerProxyMode mode) {
  return localize(kModeTexts.at(static_cast<std::size_t>(mode)).title);
}

}  // namespace installer
