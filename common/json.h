#pragma once
// JSON text parsed into values, with a depth limit, and the system's own JSON written compact
// and sorted (common/json_members.h reads chosen members of large objects without a full tree).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {

using Json = nlohmann::json;

/// Deeper values are refused as a parse error: copying, comparing or dumping a value nested
/// tens of thousands deep would overflow the stack, and no file of this system nests so deep.
inline constexpr int kMaxJsonDepth = 512;

/// Parses a complete JSON text (any top-level value). Absent on any syntax error, invalid
/// UTF-8, a number out of double range, or nesting deeper than kMaxJsonDepth. Never throws.
std::optional<Json> parseJson(std::string_view text);

/// parseJson, and the top level must be an object.
std::optional<Json> parseJsonObject(std::string_view text);

/// Compact text with every object's keys in ascending order (nlohmann's default object type
/// is sorted). Absent only if a string holds invalid UTF-8, which values from parseJson never do.
std::optional<std::string> dumpJson(const Json& value);

/// The length of dumpJson's text. For a value dumpJson cannot write, the length of that text
/// with the invalid UTF-8 bytes left out: a lower bound of what any writing of it takes.
std::size_t encodedSize(const Json& value);

/// The member `key` of `object`, or null when `object` is not an object or has no such member.
const Json* member(const Json& object, std::string_view key);

}  // namespace common
