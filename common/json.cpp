#include "common/json.h"

#include "common/json_nesting.h"

namespace common {

std::optional<Json> parseJson(std::string_view text) {
  // The parser takes a NUL byte for the end of input and would accept the prefix before it;
  // no JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Depth is checked up front in one linear scan: the parser's callback form would do it too,
  // but it rescans a parent's members at each child's end, quadratic in the member count.
  if (!nestingWithin(text, kMaxJsonDepth)) return std::nullopt;
  try {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true);
  } catch (const Json::exception&) {
    // parse_error for syntax, out_of_range for numbers such as 1e400.
    return std::nullopt;
  }
}

std::optional<Json> parseJsonObject(std::string_view text) {
  auto value = parseJson(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> dumpJson(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::size_t encodedSize(const Json& value) {
  if (auto text = dumpJson(value)) return text->size();
  return value.dump(-1, ' ', false, Json::error_handler_t::ignore).size();
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace common
