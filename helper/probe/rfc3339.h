#pragma once
// The date-time check applied to reset times from the official program.

#include <string_view>

namespace courier {

/// True for an RFC 3339 date-time: YYYY-MM-DD "T" hh:mm:ss, an optional "." and one or more
/// digits, then "Z" or +hh:mm / -hh:mm. Upper-case "T" and "Z" only; a day that does not exist
/// in its month (leap years counted), hour 24, minute or second 60, or an offset beyond
/// 23:59 is refused.
bool isRfc3339DateTime(std::string_view text);

}  // namespace courier
