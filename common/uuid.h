#pragma once
// Request identifiers: UUIDs in the standard 8-4-4-4-12 hexadecimal text.

#include <string>
#include <string_view>

namespace common {

/// The standard 8-4-4-4-12 hexadecimal form, either letter case.
bool isUuid(std::string_view text);

/// A fresh random UUID in canonical upper-case text.
std::string newUuid();

/// ASCII lower case (identifiers are compared this way).
std::string lowercased(std::string_view text);

}  // namespace common
