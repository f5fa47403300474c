#pragma once
// Unicode character classes over UTF-8 text. Invalid UTF-8 fails every test, so a caller that
// accepts only clean text also refuses undecodable bytes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace common {

/// True when the text is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view utf8);

/// True when some scalar is a control character (general category Cc or Cf: tab, line feed,
/// DEL, U+200B, U+FEFF, ...) or the text is not valid UTF-8. A NUL byte is U+0000, a Cc.
bool containsControlCharacter(std::string_view utf8);

/// True when the text is valid UTF-8 and every scalar is a character XML 1.0 allows: tab,
/// line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF. So no other C0
/// control, no U+FFFE or U+FFFF, and no surrogate (which valid UTF-8 never holds).
bool isXmlText(std::string_view utf8);

/// True when some scalar is white space or a line break (Zs, Zl, Zp, U+0009-U+000D, U+0085),
/// a control character, or the text is not valid UTF-8.
bool containsWhitespaceOrControl(std::string_view utf8);

/// One scalar decoded from UTF-8 and the bytes it took.
struct Scalar {
  char32_t value;
  std::size_t length;
};

/// The scalar `utf8` starts with; absent when it is empty or does not start with a valid
/// encoding.
std::optional<Scalar> firstScalar(std::string_view utf8);

/// True for a scalar that must not reach a terminal or a label as it is: a control or format
/// character (Cc, Cf: C0, DEL, C1, the bidirectional embeddings, overrides, isolates and marks,
/// U+200B, U+FEFF, ...) or a line or paragraph separator (Zl, Zp).
bool isUnsafeToShow(char32_t scalar);

}  // namespace common
