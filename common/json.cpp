#include "common/json.h"

namespace common {

namespace {
struct TooDeep {};
}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    // Stop at once rather than discard: 16 MiB of "[" should cost nothing.
    if ((event == Json::parse_event_t::object_start ||
         event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      throw TooDeep{};
    }
    return true;
  };
  if (text.find('\0') != std::string_view::npos) return std::nullopt;  // the parser stops at NUL
  try {
    return Json::parse(text.begin(), text.end(), limitDepth, /*allow_exceptions=*/true);
  } catch (const TooDeep&) {
    return std::nullopt;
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

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace common
