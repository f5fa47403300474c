#pragma once
// RFC 3339 date-times: the check applied to reset times from the official program, and the
// instant a checked text names, for showing it.

#include <optional>
#include <string_view>

namespace common {

/// True for an RFC 3339 date-time: YYYY-MM-DD "T" hh:mm:ss, an optional "." and one or more
/// digits, then "Z" or +hh:mm / -hh:mm. Upper-case "T" and "Z" only; a day that does not exist
/// in its month (leap years counted), hour 24, minute or second 60, or an offset beyond
/// 23:59 is refused.
bool isRfc3339DateTime(std::string_view text);

/// The instant a text accepted by isRfc3339DateTime names, in milliseconds since the Unix
/// epoch (fraction digits beyond the millisecond kept as a fraction); absent for any other text.
std::optional<double> rfc3339EpochMs(std::string_view text);

}  // namespace common
