// The nesting pre-check must let the plain parser give exactly what the depth-limited parser
// gives, for any text: the same value, or both nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/json_nesting.h"

namespace {

// The callback-free form of parseJson: the same NUL refusal, the pre-check, the plain parser.
std::optional<common::Json> checkedThenPlain(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!common::nestingWithin(text, common::kMaxJsonDepth)) return std::nullopt;
  auto value = common::Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto limited = common::parseJson(text);
  std::optional<common::Json> plain;
  try {
    plain = checkedThenPlain(text);
  } catch (const common::Json::exception&) {
    // Numbers beyond double range throw even without exceptions allowed.
  }
  if (limited.has_value() != plain.has_value()) std::abort();
  if (limited && *limited != *plain) std::abort();
  return 0;
}
