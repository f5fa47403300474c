#include "common/mailbox/mailbox_documents.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/json_number.h"
#include "common/mailbox/mailbox_keys.h"
#include "common/uuid.h"

namespace mailbox {
namespace {

using common::Json;

constexpr std::int64_t kSchemaVersion = 1;
constexpr std::size_t kMaxAccountIdBytes = 512;

constexpr std::array<std::string_view, 4> kRequestKeys = {
    key::schemaVersion, key::requestId, key::expectedAccountId, key::requestedAtMs};

bool onlyRequestKeys(const Json& object) {
  for (const auto& item : object.items()) {
    if (std::find(kRequestKeys.begin(), kRequestKeys.end(), item.key()) == kRequestKeys.end()) {
      return false;
    }
  }
  return true;
}

bool hasSchemaVersion(const Json& object) {
  return common::jsonInteger(common::member(object, key::schemaVersion)) == kSchemaVersion;
}

std::optional<double> finiteNumber(const Json* value) {
  auto n = common::jsonNumber(value);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

const std::string* stringMember(const Json& object, std::string_view name) {
  const Json* value = common::member(object, name);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Absent and null both mean "no expectation"; the outer optional is empty on a refusal.
std::optional<std::optional<std::string>> expectedAccount(const Json& object) {
  const Json* value = common::member(object, key::expectedAccountId);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxAccountIdBytes) return std::nullopt;
  return std::optional<std::string>(text);
}

std::string name(std::string_view key) {
  return std::string(key);
}

}  // namespace

std::optional<std::string> encodeRequest(const Request& request) {
  Json object = {{name(key::schemaVersion), kSchemaVersion},
                 {name(key::requestId), request.id},
                 {name(key::requestedAtMs), request.requestedAtMs}};
  if (request.accountId) object[name(key::expectedAccountId)] = *request.accountId;
  return common::dumpJson(object);
}

std::optional<Request> decodeRequest(std::string_view bytes) {
  auto object = common::parseJsonObject(bytes);
  if (!object || !onlyRequestKeys(*object) || !hasSchemaVersion(*object)) return std::nullopt;
  const std::string* id = stringMember(*object, key::requestId);
  if (id == nullptr || !common::isUuid(*id)) return std::nullopt;
  auto requestedAt = finiteNumber(common::member(*object, key::requestedAtMs));
  if (!requestedAt) return std::nullopt;
  auto account = expectedAccount(*object);
  if (!account) return std::nullopt;
  return Request{*id, std::move(*account), *requestedAt};
}

std::optional<std::string> encodeResponse(std::string_view requestId, const Json* result,
                                          std::optional<std::string_view> errorCode) {
  Json response = Json::object();
  response[name(key::schemaVersion)] = kSchemaVersion;
  response[name(key::requestId)] = std::string(requestId);
  response[name(key::succeeded)] = !errorCode.has_value();
  if (result != nullptr) response[name(key::result)] = *result;
  if (errorCode) response[name(key::errorCode)] = std::string(*errorCode);
  return common::dumpJson(response);
}

std::optional<Response> decodeResponse(std::string_view bytes) {
  auto object = common::parseJsonObject(bytes);
  const std::string* id = object ? stringMember(*object, key::requestId) : nullptr;
  if (id == nullptr) return std::nullopt;
  Response response{.requestId = *id};
  const Json* succeeded = common::member(*object, key::succeeded);
  if (succeeded && succeeded->is_boolean()) response.succeeded = succeeded->get<bool>();
  if (const Json* result = common::member(*object, key::result)) response.result = *result;
  if (const std::string* code = stringMember(*object, key::errorCode)) response.errorCode = *code;
  return response;
}

std::string encodeState(const ConsumedTable& consumed) {
  Json table = Json::object();
  for (const auto& [id, takenAt] : consumed) {
    // An entry decodeState would refuse would make the whole file unloadable at the next
    // start; the table never holds one, and dropping it keeps the text loadable and ASCII.
    if (common::isUuid(id) && std::isfinite(takenAt)) table[common::lowercased(id)] = takenAt;
  }
  Json state = {{name(key::schemaVersion), kSchemaVersion},
                {name(key::consumed), std::move(table)}};
  // Only ASCII keys and finite numbers: dumping cannot fail.
  return common::dumpJson(state).value_or(std::string());
}

std::optional<ConsumedTable> decodeState(std::string_view bytes) {
  auto object = common::parseJsonObject(bytes);
  if (!object || !hasSchemaVersion(*object)) return std::nullopt;
  const Json* consumed = common::member(*object, key::consumed);
  if (consumed == nullptr || !consumed->is_object() || consumed->size() > kMaxConsumedEntries) {
    return std::nullopt;
  }
  ConsumedTable table;
  for (const auto& [id, value] : consumed->items()) {
    auto takenAt = finiteNumber(&value);
    if (!common::isUuid(id) || !takenAt) return std::nullopt;
    table[common::lowercased(id)] = *takenAt;
  }
  return table;
}

}  // namespace mailbox
