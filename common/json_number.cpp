#include "common/json_number.h"

#include <cmath>

#include "common/integer_conversion.h"

namespace common {

std::optional<double> jsonNumber(const Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;  // is_number excludes bool
  return value->get<double>();
}

std::optional<std::int64_t> jsonInteger(const Json* value) {
  // Read through a double for every kind, so 9223372036854775807 (2^63 as a double) is refused
  // like 9223372036854775808.
  auto number = jsonNumber(value);
  if (!number) return std::nullopt;
  if (std::nearbyint(*number) != *number) return std::nullopt;
  return truncatedInteger(*number);
}

}  // namespace common
