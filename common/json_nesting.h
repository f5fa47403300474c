#pragma once
// A linear pre-check of JSON nesting depth, so that the plain (callback-free) parser can be
// used on texts of any size: its callback form rescans a parent object at each child's end,
// which is quadratic in the number of members.

#include <string_view>

namespace common {

/// False when some prefix of `text` that the JSON grammar could still accept opens more than
/// `maxDepth` arrays or objects at once (brackets inside strings do not count). When it is
/// true, a JSON parser reading `text` never holds more than `maxDepth` open containers, valid
/// text or not. Linear, no allocation.
bool nestingWithin(std::string_view text, int maxDepth);

}  // namespace common
