#include "gauge/client/display_text.h"

#include <cstdio>

#include "common/unicode.h"

namespace gauge {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";
constexpr std::string_view kEllipsis = "…";

// "\u2028"; above the basic plane as its surrogate pair, as JSON spells it.
std::string jsonEscape(char32_t scalar) {
  char text[16];
  auto unit = [&](unsigned value) {
    std::snprintf(text, sizeof text, "\\u%04x", value);
    return std::string(text);
  };
  if (scalar < 0x10000) return unit(scalar);
  const char32_t offset = scalar - 0x10000;
  return unit(0xD800 + (offset >> 10)) + unit(0xDC00 + (offset & 0x3FF));
}

}  // namespace

std::string displayText(std::string_view raw) {
  std::string shown;
  for (std::size_t characters = 0; !raw.empty(); ++characters) {
    auto scalar = common::firstScalar(raw);
    const std::size_t length = scalar ? scalar->length : 1;
    // The last place left takes the ellipsis when more than its one character follows.
    if (characters == kMaxShownCharacters - 1 && raw.size() > length) {
      return shown + std::string(kEllipsis);
    }
    shown +=
        scalar && !common::isUnsafeToShow(scalar->value) ? raw.substr(0, length) : kReplacement;
    raw.remove_prefix(length);
  }
  return shown;
}

std::string displayJson(std::string_view json) {
  std::string shown;
  shown.reserve(json.size());
  while (!json.empty()) {
    auto scalar = common::firstScalar(json);
    const std::size_t length = scalar ? scalar->length : 1;
    // Valid JSON text holds such characters only inside strings, where an escape means the same.
    if (scalar && common::isUnsafeToShow(scalar->value) && scalar->value >= 0x20) {
      shown += jsonEscape(scalar->value);
    } else {
      shown += json.substr(0, length);
    }
    json.remove_prefix(length);
  }
  return shown;
}

}  // namespace gauge
