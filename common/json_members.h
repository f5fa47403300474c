#pragma once
// Reading a large JSON object for a few of its top-level members: the whole text is checked
// exactly as parseJsonObject checks it, but values are built only for the members asked for.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"

namespace common {

/// Accepts exactly the texts parseJsonObject accepts (no NUL byte, nesting at most
/// kMaxJsonDepth, valid UTF-8, numbers within double range, an object at the top level) and
/// returns an object holding only the top-level members named in `names` that occur, each
/// equal to what parseJsonObject would hold (the last of duplicate keys). Absent when
/// parseJsonObject would be. Linear in the text; nothing outside those members is built.
std::optional<Json> parseJsonObjectMembers(std::string_view text,
                                           std::span<const std::string_view> names);

/// What scanJsonObjectString learned about a text.
struct JsonObjectString {
  bool object = false;               // parseJsonObject accepts the text
  std::optional<std::string> value;  // the member's decoded value, when that is a string
};

/// Checks `text` as parseJsonObjectMembers does and, when it is an object, reads its
/// top-level member `name` (the last occurrence). `value` is set only when that member is a
/// string. Builds no JSON value.
JsonObjectString scanJsonObjectString(std::string_view text, std::string_view name);

}  // namespace common
