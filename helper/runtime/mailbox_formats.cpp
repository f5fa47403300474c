/*
 * Turns request and state text into checked values, and builds the response and state texts. Both
 * decoders parse a JSON object first and stop at the first departure from the format, with one
 * failure code each: invalidRequest for a request, stateUnavailable for a state. Nothing is kept
 * between calls. encodeState and decodeState form a pair: both check keys as UUIDs and times as
 * finite numbers and store keys in lower case, but only decodeState enforces kMaxConsumedEntries.
 */
#include "helper/runtime/mailbox_formats.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/json_number.h"
#include "common/uuid.h"

namespace courier {
namespace {

constexpr std::int64_t kSchemaVersion = 1;
constexpr std::size_t kMaxAccountIdBytes = 512;
constexpr std::array<std::string_view, 4> kRequestKeys = {"schemaVersion", "requestId",
                                                          "expectedAccountId", "requestedAtMs"};

// Refuses extra keys only. A missing key passes here and is caught by the later checks in decode,
// except expectedAccountId, which may be absent. decodeState has no such check and ignores unknown
// keys.
bool onlyRequestKeys(const common::Json& object) {
  for (const auto& item : object.items()) {
    if (std::find(kRequestKeys.begin(), kRequestKeys.end(), item.key()) == kRequestKeys.end()) {
      return false;
    }
  }
  return true;
}

bool hasSchemaVersion(const common::Json& object) {
  return common::jsonInteger(common::member(object, "schemaVersion")) == kSchemaVersion;
}

// Shared by requestedAtMs and the stored times, so neither decoder lets a NaN or an infinity
// through.
std::optional<double> finiteNumber(const common::Json* value) {
  auto n = common::jsonNumber(value);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Absent and null both mean "no expectation"; the outer optional is empty on a refusal.
std::optional<std::optional<std::string>> expectedAccount(const common::Json& object) {
  const common::Json* value = common::member(object, "expectedAccountId");
  // The inner type is spelled out because a plain std::nullopt here would empty the outer optional
  // and turn "no expectation" into a refusal.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // The limit counts bytes, not characters: 512 pass and 513 are refused. An empty string is a
  // refusal, not a missing expectation.
  if (text.empty() || text.size() > kMaxAccountIdBytes) return std::nullopt;
  return std::optional<std::string>(text);
}

}  // namespace

HelperResult<Request> Request::decode(std::string_view bytes) {
  auto refused = [] { return common::fail(failure(code::invalidRequest)); };
  auto object = common::parseJsonObject(bytes);
  if (!object || !onlyRequestKeys(*object) || !hasSchemaVersion(*object)) return refused();
  const common::Json* id = common::member(*object, "requestId");
  if (id == nullptr || !id->is_string() || !common::isUuid(id->get_ref<const std::string&>())) {
    return refused();
  }
  auto requestedAt = finiteNumber(common::member(*object, "requestedAtMs"));
  if (!requestedAt) return refused();
  auto account = expectedAccount(*object);
  if (!account) return refused();
  // The id keeps the request's letter case, so it must be lower-cased before it is looked up in a
  // ConsumedTable, whose keys are lower case.
  return Request{id->get<std::string>(), std::move(*account), *requestedAt};
}

std::optional<std::string> encodeResponse(std::string_view requestId, const common::Json* result,
                                          std::optional<std::string_view> errorCode) {
  common::Json response = common::Json::object();
  response["schemaVersion"] = kSchemaVersion;
  response["requestId"] = std::string(requestId);
  response["succeeded"] = !errorCode.has_value();
  if (result != nullptr) response["result"] = *result;
  if (errorCode) response["errorCode"] = std::string(*errorCode);
  return common::dumpJson(response);
}

std::string encodeState(const ConsumedTable& consumed) {
  common::Json table = common::Json::object();
  for (const auto& [key, takenAt] : consumed) {
    // An entry decodeState would refuse would make the whole file unloadable at the next
    // start; the table never holds one, and dropping it keeps the text loadable and ASCII.
    if (common::isUuid(key) && std::isfinite(takenAt)) table[common::lowercased(key)] = takenAt;
  }
  common::Json state = {{"schemaVersion", kSchemaVersion}, {"consumed", std::move(table)}};
  // Only ASCII keys and finite numbers: dumping cannot fail.
  return common::dumpJson(state).value_or(std::string());
}

HelperResult<ConsumedTable> decodeState(std::string_view bytes) {
  auto refused = [] { return common::fail(failure(code::stateUnavailable)); };
  auto object = common::parseJsonObject(bytes);
  if (!object || !hasSchemaVersion(*object)) return refused();
  const common::Json* consumed = common::member(*object, "consumed");
  // The entries are counted as they stand in the file: exactly 512 still load, 513 refuse the
  // whole state.
  if (consumed == nullptr || !consumed->is_object() || consumed->size() > kMaxConsumedEntries) {
    return refused();
  }
  ConsumedTable table;
  for (const auto& [key, value] : consumed->items()) {
    auto takenAt = finiteNumber(&value);
    if (!common::isUuid(key) || !takenAt) return refused();
    // Two keys that differ only in letter case fold into one entry, and the later one in iteration
    // order wins.
    table[common::lowercased(key)] = *takenAt;
  }
  return table;
}

}  // namespace courier
