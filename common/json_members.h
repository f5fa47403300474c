#pragma once
// Reading foreign JSON for a few of its top-level members, at memory speed: the whole text is
// checked exactly as parseJsonObject checks it, but values are built only for the members
// asked for. Backed by simdjson, one parser per thread, reused from text to text.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"

namespace common {

/// Readable bytes a text needs after its end to be read where it lies; a buffer read with
/// this much spare capacity (readRegularFile's `slack`) is never copied.
inline constexpr std::size_t kJsonReadSlack = 64;

/// A text followed in memory by at least kJsonReadSlack readable bytes, whatever they hold:
/// the reader takes it where it lies. (The parser never lets those bytes change a result.)
struct PaddedJsonText {
  std::string_view text;
};

/// While one lives, the calling thread's reader keeps the memory a large text made it take, so
/// that reading a text of that size again takes no fresh memory; when the thread's last hold
/// goes, that memory goes back. For the reads of one task, such as two reads of one file.
class JsonMemoryHold {
 public:
  JsonMemoryHold();
  ~JsonMemoryHold();
  JsonMemoryHold(const JsonMemoryHold&) = delete;
  JsonMemoryHold& operator=(const JsonMemoryHold&) = delete;
};

/// Accepts exactly the texts parseJsonObject accepts (no NUL byte, nesting at most
/// kMaxJsonDepth, valid UTF-8 without lone surrogates, numbers within double range, integers
/// beyond 64 bits read as doubles, an object at the top level) and returns an object holding
/// only the top-level members named in `names` that occur, each equal to what
/// parseJsonObject would hold (the last of duplicate keys). Absent when parseJsonObject would
/// be. Linear in the text; copies it once into the thread's padded buffer.
std::optional<Json> parseJsonObjectMembers(std::string_view text,
                                           std::span<const std::string_view> names);

/// The same, reading `text` where it lies: its size is grown by kJsonReadSlack zero bytes for
/// the read (a reallocation only when its capacity lacks them) and restored before return.
std::optional<Json> parseJsonObjectMembersInPlace(std::string& text,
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
JsonObjectString scanJsonObjectString(PaddedJsonText text, std::string_view name);
std::optional<Json> parseJsonObjectMembers(PaddedJsonText text,
                                           std::span<const std::string_view> names);

}  // namespace common
