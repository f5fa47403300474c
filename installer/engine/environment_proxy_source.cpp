#include "installer/engine/environment_proxy_source.h"

#include <uriparser/Uri.h>

#include <charconv>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common/installation/installation_layout.h"
#include "common/proxy_address.h"

namespace installer {
namespace {

using installation::kProxyAddressVariables;
using installation::kProxyExceptionVariables;

// Positions in the layout's lists: the upper-case names, then the same in lower case.
constexpr std::size_t kHttp = 0;
constexpr std::size_t kHttps = 1;
constexpr std::size_t kAll = 2;
constexpr std::size_t kLowerCase = 3;

struct ProxyEndpoint {
  std::string scheme;  // lower case
  std::string host;    // as the dictionary holds it: IPv6 without brackets
  int port;
};

std::string_view text(const UriTextRangeA& range) {
  if (range.first == nullptr) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

// The parts of a valid proxy address the dictionary can hold: scheme, host and port.
std::optional<ProxyEndpoint> endpoint(const std::string& address) {
  auto scheme = common::proxyScheme(address);
  if (!scheme || (*scheme != "http" && *scheme != "socks5")) return std::nullopt;
  UriUriA uri{};
  const char* error = nullptr;
  if (uriParseSingleUriExA(&uri, address.data(), address.data() + address.size(), &error) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  std::optional<ProxyEndpoint> result;
  const std::string host(text(uri.hostText));
  const std::string_view port = text(uri.portText);
  // A percent-encoded host would be encoded a second time on the way back.
  if (uri.userInfo.first == nullptr && host.find('%') == std::string::npos) {
    int number = *scheme == "http" ? 80 : 1080;
    // Digits, and a value of 1 to 65,535: the address passed the proxy-address check.
    if (port.empty() ||
        std::from_chars(port.data(), port.data() + port.size(), number).ec == std::errc()) {
      result = ProxyEndpoint{*scheme, host, number};
    }
  }
  uriFreeUriMembersA(&uri);
  return result;
}

void addEntry(common::Json& settings, std::string_view prefix, const ProxyEndpoint& entry) {
  std::string key(prefix);
  settings[key + "Enable"] = 1;
  settings[key + "Proxy"] = entry.host;
  settings[key + "Port"] = entry.port;
}

std::vector<std::string> exceptionList(std::string_view joined) {
  std::vector<std::string> hosts;
  while (!joined.empty()) {
    const auto comma = joined.find(',');
    std::string_view item = joined.substr(0, comma);
    joined = comma == std::string_view::npos ? std::string_view() : joined.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) hosts.emplace_back(item);
  }
  return hosts;
}

}  // namespace

EnvironmentProxySource::EnvironmentProxySource(Lookup lookup) : lookup_(std::move(lookup)) {
  if (!lookup_) {
    lookup_ = [](std::string_view name) -> std::optional<std::string> {
      const char* value = std::getenv(std::string(name).c_str());
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    };
  }
}

common::Json EnvironmentProxySource::proxySettings() const {
  // The lower-case name wins, as curl and Node read them; an empty value counts as unset.
  auto variable = [this](std::string_view upper, std::string_view lowerCase) {
    for (std::string_view name : {lowerCase, upper}) {
      auto value = lookup_(name);
      if (value && !value->empty()) return value;
    }
    return std::optional<std::string>();
  };
  auto address = [&](std::size_t index) -> std::optional<ProxyEndpoint> {
    auto value =
        variable(kProxyAddressVariables[index], kProxyAddressVariables[index + kLowerCase]);
    return value ? endpoint(*value) : std::nullopt;
  };

  common::Json settings = common::Json::object();
  auto http = address(kHttp);
  auto https = address(kHttps);
  const auto all = address(kAll);
  if (http && http->scheme != "http") http.reset();
  if (https && https->scheme != "http") https.reset();
  if (all && all->scheme == "http") {
    if (!http) http = all;
    if (!https) https = all;
  }
  if (http) addEntry(settings, "HTTP", *http);
  if (https) addEntry(settings, "HTTPS", *https);
  if (all && all->scheme == "socks5") addEntry(settings, "SOCKS", *all);

  if (auto noProxy = variable(kProxyExceptionVariables[0], kProxyExceptionVariables[1])) {
    settings["ExceptionsList"] = exceptionList(*noProxy);
  }
  return settings;
}

}  // namespace installer
