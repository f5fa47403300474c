/*
 * Checks and lowercases UUID text by ASCII ranges, independent of locale, and generates new ones
 * with libuuid.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

namespace common {

namespace {
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Groups of 8, 4, 4 and 4 digits put the dashes at 8, 8+1+4 = 13, 18 and 23.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

std::string newUuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // Holds 36 characters plus the terminating NUL.
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::string lowercased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace common
