#pragma once
// manifest.json: the record preparation leaves in the mailbox, naming the configuration the
// installed helper serves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace installation {

struct Manifest {
  std::string configPath;
  std::string provider = "claude";
  std::int64_t schemaVersion = 1;

  /// Compact JSON with sorted keys. Absent only when a string is not valid UTF-8.
  std::optional<std::string> encode() const;

  /// Any JSON object whose three members have their types (schemaVersion an integral
  /// number); other members are ignored. Whether the values are acceptable is the reader's
  /// judgement. Never throws.
  static std::optional<Manifest> decode(std::string_view text);

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace installation
