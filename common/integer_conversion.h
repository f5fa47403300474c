#pragma once
// The one conversion of a double to an integer. Casting a value the integer cannot hold (NaN
// and the infinities included) is undefined behaviour, so every such cast goes through here.

#include <cstdint>
#include <optional>

namespace common {

/// `value` rounded toward zero, when that lies in [-2^63, 2^63); absent for NaN, the
/// infinities and anything beyond. -0 and 1e-300 give 0.
inline std::optional<std::int64_t> truncatedInteger(double value) {
  constexpr double kTwo63 = 9223372036854775808.0;  // exact; -2^63 is the least int64
  if (!(value >= -kTwo63 && value < kTwo63)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace common
