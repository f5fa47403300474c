#include "common/unicode.h"

#include <utf8proc.h>

namespace common {
namespace {

bool isControl(utf8proc_int32_t c) {
  auto category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF;
}

bool isWhitespace(utf8proc_int32_t c) {
  // These have category Cc, not a Z category, so the category test below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  auto category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

// True when `reject` holds for some scalar, or the text does not decode.
template <typename Predicate>
bool anyScalar(std::string_view utf8, Predicate reject) {
  auto* p = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  auto remaining = static_cast<utf8proc_ssize_t>(utf8.size());
  while (remaining > 0) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(p, remaining, &c);
    // A negative n is a decoding error, tested first so that reject sees only decoded scalars.
    if (n <= 0 || reject(c)) return true;
    p += n;
    remaining -= n;
  }
  return false;
}

}  // namespace

bool isValidUtf8(std::string_view utf8) {
  return !anyScalar(utf8, [](utf8proc_int32_t) { return false; });
}

bool isXmlText(std::string_view utf8) {
  return !anyScalar(utf8, [](utf8proc_int32_t c) {
    bool allowed = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
                   (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    return !allowed;
  });
}

std::optional<Scalar> firstScalar(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  utf8proc_int32_t c;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                        static_cast<utf8proc_ssize_t>(utf8.size()), &c);
  if (n <= 0) return std::nullopt;
  return Scalar{static_cast<char32_t>(c), static_cast<std::size_t>(n)};
}

bool isUnsafeToShow(char32_t scalar) {
  const auto c = static_cast<utf8proc_int32_t>(scalar);
  auto category = utf8proc_category(c);
  return isControl(c) || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
}

bool containsControlCharacter(std::string_view utf8) {
  return anyScalar(utf8, isControl);
}

bool containsWhitespaceOrControl(std::string_view utf8) {
  return anyScalar(utf8, [](utf8proc_int32_t c) { return isWhitespace(c) || isControl(c); });
}

}  // namespace common
