#include "common/json_number.h"

#include <cmath>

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
  double d = *number;
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!std::isfinite(d) || d < -kTwo63 || d >= kTwo63 || std::nearbyint(d) != d) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(d);
}

}  // namespace common
