// The adapter checks depth with a linear pre-scan and then parses without a callback. For any
// text it must give exactly what the parser's own depth-limiting callback gives: the same
// value, or both nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/json.h"

namespace {

struct TooDeep {};

// The reference: the parser stopped by its callback at the same depth, and the same NUL rule.
std::optional<common::Json> depthLimitedByCallback(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  common::Json::parser_callback_t limit = [](int depth, common::Json::parse_event_t event,
                                             common::Json&) {
    if ((event == common::Json::parse_event_t::object_start ||
         event == common::Json::parse_event_t::array_start) &&
        depth >= common::kMaxJsonDepth) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return common::Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/true);
  } catch (const TooDeep&) {
    return std::nullopt;
  } catch (const common::Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto adapted = common::parseJson(text);
  auto reference = depthLimitedByCallback(text);
  if (adapted.has_value() != reference.has_value()) std::abort();
  if (adapted && *adapted != *reference) std::abort();
  return 0;
}
