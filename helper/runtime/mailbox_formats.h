#pragma once
// The mailbox files' formats: request decoding, response and state encoding and decoding.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "helper/runtime/helper_failure.h"

namespace courier {

/// A decoded request.json.
struct Request {
  std::string id;  // as the request spelled it
  std::optional<std::string> accountId;
  double requestedAtMs = 0;

  /// invalid_request for anything that does not follow the format exactly.
  static HelperResult<Request> decode(std::string_view bytes);

  friend bool operator==(const Request&, const Request&) = default;
};

/// Taken request identifiers in lower case -> time taken (ms since the epoch).
using ConsumedTable = std::map<std::string, double>;

inline constexpr std::size_t kMaxConsumedEntries = 512;

/// Compact sorted response text: schemaVersion 1, requestId, succeeded (= no code), result
/// when given, errorCode when given. Absent only when `result` cannot be encoded.
std::optional<std::string> encodeResponse(std::string_view requestId, const common::Json* result,
                                          std::optional<std::string_view> errorCode);

/// Compact sorted state text: schemaVersion 1 and the whole consumed table.
std::string encodeState(const ConsumedTable& consumed);

/// state.json's content: an object with schemaVersion 1 and consumed (at most 512 entries,
/// UUID keys lower-cased, finite non-boolean numbers); other keys ignored. state_unavailable.
HelperResult<ConsumedTable> decodeState(std::string_view bytes);

}  // namespace courier
