#pragma once
// The proxy-address rule shared by the helper's installation check and the installer.

#include <optional>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::size_t kMaxProxyValueBytes = 8192;

/// True when `address` is a usable proxy URL: 1 to 8,192 bytes; no white space, line break or
/// control character; an RFC 3986 URI whose scheme (any case) is http, https, socks, socks5 or
/// socks5h; a non-empty host; path empty or "/"; no query and no fragment (an empty "?" or "#"
/// counts as present); port absent or 1 to 65,535 by value (leading zeros allowed). User
/// information is not examined.
bool isValidProxyAddress(std::string_view address);

/// The scheme of a valid proxy address in lower case; absent when the address is not valid.
std::optional<std::string> proxyScheme(std::string_view address);

}  // namespace common
