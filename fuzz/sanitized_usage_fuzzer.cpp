// The usage report is the official program's output, of unknown shape. Sanitizing must never
// crash and must give one of its three codes or a document of the fixed shape; that document,
// offered again as a report's rate_limits, must sanitize to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "helper/probe/usage_sanitizer.h"

namespace {

bool knownCode(const std::string& code) {
  return code == "limits_not_applicable" || code == "limits_unavailable" || code == "invalid_usage";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto report =
      common::parseJsonObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!report) return 0;
  auto usage = courier::usage::sanitizedUsage(*report);
  if (!usage) {
    if (!knownCode(usage.error().reasonCode)) std::abort();
    return 0;
  }
  if (!usage->is_object() || usage->empty() || !common::dumpJson(*usage)) std::abort();
  auto again = courier::usage::sanitizedUsage(common::Json{{"rate_limits", *usage}});
  if (!again || *again != *usage) std::abort();
  return 0;
}
