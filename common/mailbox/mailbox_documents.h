#pragma once
// The mailbox's files and their documents: the request a client writes, the response the
// helper writes, and the helper's own state. One encoder and one decoder per document, called
// by the helper and the clients alike.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/mailbox/mailbox_files.h"

namespace mailbox {

/// request.json.
struct Request {
  std::string id;  // as the request spelled it
  std::optional<std::string> accountId;
  double requestedAtMs = 0;

  friend bool operator==(const Request&, const Request&) = default;
};

/// Compact sorted request text: schemaVersion 1, requestId, requestedAtMs, expectedAccountId
/// when given. Absent only when the account identifier is not valid UTF-8.
std::optional<std::string> encodeRequest(const Request& request);

/// Absent for anything that does not follow the format exactly: an object of the four keys
/// only, schemaVersion 1, a UUID requestId, a finite requestedAtMs, an expectedAccountId that
/// is absent, null or a string of 1 to 512 bytes.
std::optional<Request> decodeRequest(std::string_view bytes);

/// response.json, as far as it reads: absent unless the text is an object naming its request.
struct Response {
  std::string requestId;
  std::optional<bool> succeeded;         // when a boolean
  std::optional<common::Json> result;    // when present: the usage document
  std::optional<std::string> errorCode;  // when a string

  friend bool operator==(const Response&, const Response&) = default;
};

/// Compact sorted response text: schemaVersion 1, requestId, succeeded (= no code), result
/// when given, errorCode when given. Absent only when `result` cannot be encoded.
std::optional<std::string> encodeResponse(std::string_view requestId, const common::Json* result,
                                          std::optional<std::string_view> errorCode);

/// The response in `bytes`; see Response for what is checked.
std::optional<Response> decodeResponse(std::string_view bytes);

/// state.json: taken request identifiers in lower case -> time taken (ms since the epoch).
using ConsumedTable = std::map<std::string, double>;

inline constexpr std::size_t kMaxConsumedEntries = 512;

/// Compact sorted state text: schemaVersion 1 and the whole consumed table.
std::string encodeState(const ConsumedTable& consumed);

/// state.json's content: an object with schemaVersion 1 and consumed (at most 512 entries,
/// UUID keys lower-cased, finite non-boolean numbers); other keys ignored. Absent otherwise.
std::optional<ConsumedTable> decodeState(std::string_view bytes);

}  // namespace mailbox
