#pragma once
// Numbers out of foreign JSON. Booleans are never numbers here, and an integer written as
// 1, 1.0 or 1e0 is the same integer: the parser gives unsigned, signed and float kinds.

#include <cstdint>
#include <optional>

#include "common/json.h"

namespace common {

/// A JSON number (any kind, never a boolean) as a double; null `value` or another type gives
/// nothing. No range check: callers check finiteness where it matters.
std::optional<double> jsonNumber(const Json* value);

/// A JSON number that is finite, integral and in [-2^63, 2^63), as int64.
std::optional<std::int64_t> jsonInteger(const Json* value);

}  // namespace common
