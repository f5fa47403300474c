#include "common/proxy_address.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "common/unicode.h"

namespace common {
namespace {

// Owns a parsed URI so every path frees it.
class ParsedUri {
 public:
  // The parsed ranges point into the text, so the object keeps its own copy.
  explicit ParsedUri(std::string_view text) : text_(text) {
    const char* error = nullptr;
    ok_ = uriParseSingleUriExA(&uri_, text_.data(), text_.data() + text_.size(), &error) ==
          URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const { return ok_; }
  const UriUriA& uri() const { return uri_; }

 private:
  std::string text_;
  UriUriA uri_{};
  bool ok_ = false;
};

bool present(const UriTextRangeA& range) {
  return range.first != nullptr;
}

std::string_view text(const UriTextRangeA& range) {
  if (range.first == nullptr) return {};
  return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

std::string lower(std::string_view s) {
  std::string result(s);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool allowedScheme(const std::string& scheme) {
  static constexpr std::array<std::string_view, 5> kSchemes = {"http", "https", "socks", "socks5",
                                                               "socks5h"};
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

// The path of the URI as text: "" without segments, "/" for one empty segment.
std::string pathText(const UriUriA& uri) {
  std::string path;
  for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    path += '/';
    path += text(segment->text);
  }
  return path;
}

// An empty port text ("http://h:") means the default port, as an omitted one does. The port is
// read by value, as the programs that use the variable read it, so leading zeros do not count
// against it ("000080" is 80). The value stops growing past the range instead of wrapping, so
// no run of digits comes back into it.
bool acceptablePort(const UriUriA& uri) {
  std::string_view port = text(uri.portText);
  if (port.empty()) return true;
  constexpr unsigned kMaxPort = 65535;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = std::min(value * 10 + static_cast<unsigned>(c - '0'), kMaxPort + 1);
  }
  return value >= 1 && value <= kMaxPort;
}

}  // namespace

std::optional<std::string> proxyScheme(std::string_view address) {
  if (address.empty() || address.size() > kMaxProxyValueBytes) return std::nullopt;
  if (containsWhitespaceOrControl(address)) return std::nullopt;
  ParsedUri parsed(address);
  if (!parsed.ok()) return std::nullopt;
  const UriUriA& uri = parsed.uri();
  if (!present(uri.scheme)) return std::nullopt;
  std::string scheme = lower(text(uri.scheme));
  if (!allowedScheme(scheme)) return std::nullopt;
  if (!present(uri.hostText) && uri.hostData.ip4 == nullptr && uri.hostData.ip6 == nullptr) {
    return std::nullopt;
  }
  if (text(uri.hostText).empty()) return std::nullopt;
  std::string path = pathText(uri);
  if (!path.empty() && path != "/") return std::nullopt;
  if (present(uri.query) || present(uri.fragment)) return std::nullopt;
  if (!acceptablePort(uri)) return std::nullopt;
  return scheme;
}

bool isValidProxyAddress(std::string_view address) {
  return proxyScheme(address).has_value();
}

}  // namespace common
