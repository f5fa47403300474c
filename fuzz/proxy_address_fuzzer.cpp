// Proxy addresses come from the environment and from the user's settings: the check must
// never crash, and it must agree with the scheme it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/proxy_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view address(reinterpret_cast<const char*>(data), size);
  bool valid = common::isValidProxyAddress(address);
  auto scheme = common::proxyScheme(address);
  if (valid != scheme.has_value()) std::abort();
  if (!valid) return 0;
  if (address.size() > common::kMaxProxyValueBytes) std::abort();
  if (*scheme != "http" && *scheme != "https" && *scheme != "socks" && *scheme != "socks5" &&
      *scheme != "socks5h") {
    std::abort();
  }
  return 0;
}
