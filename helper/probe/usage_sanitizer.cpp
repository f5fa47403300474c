#include "helper/probe/usage_sanitizer.h"

#include <cmath>
#include <string_view>

#include "common/json_number.h"
#include "common/mailbox/mailbox_keys.h"
#include "common/mailbox/meter_kinds.h"
#include "common/rfc3339.h"
#include "helper/probe/claude_config.h"
#include "helper/probe/probe_failure.h"

namespace courier::usage {

namespace {

using common::Json;
using Failure = ClaudeProbe::Failure;

constexpr std::size_t kMaxResetBytes = 128;
constexpr std::size_t kMaxModelBytes = 128;

// Treats an absent member and a JSON null alike; once this returns false the pointer can be
// dereferenced.
bool isNull(const Json* value) {
  return value == nullptr || value->is_null();
}

bool acceptedKind(const Json* kind) {
  return kind != nullptr && kind->is_string() &&
         mailbox::limitKind(kind->get_ref<const std::string&>()).has_value();
}

common::Result<Json, Failure> window(const Json& raw) {
  if (!raw.is_object()) return failWith(reason::invalidUsage);
  auto utilization = number(common::member(raw, mailbox::key::utilization));
  auto resetsAt = resetString(common::member(raw, mailbox::key::resetsAt));
  if (!utilization || !resetsAt) return failWith(reason::invalidUsage);
  return Json{{mailbox::key::utilization, *utilization}, {mailbox::key::resetsAt, *resetsAt}};
}

common::Result<Json, Failure> scope(const Json& entry) {
  const Json* raw = common::member(entry, mailbox::key::scope);
  const Json* model = raw ? common::member(*raw, mailbox::key::model) : nullptr;
  if (model == nullptr || !model->is_object()) return failWith(reason::invalidUsage);
  auto displayName = safeString(common::member(*model, mailbox::key::displayName), kMaxModelBytes);
  if (!displayName) return failWith(reason::invalidUsage);
  Json kept = {{mailbox::key::displayName, *displayName}};
  if (auto id = safeString(common::member(*model, mailbox::key::modelId), kMaxModelBytes))
    kept[mailbox::key::modelId] = *id;
  return Json{{mailbox::key::model, kept}};
}

common::Result<Json, Failure> limit(const Json& entry, const Json& kind) {
  auto percent = number(common::member(entry, mailbox::key::percent));
  auto resetsAt = resetString(common::member(entry, mailbox::key::resetsAt));
  if (!percent || !resetsAt) return failWith(reason::invalidUsage);
  Json kept = {{mailbox::key::kind, kind},
               {mailbox::key::percent, *percent},
               {mailbox::key::resetsAt, *resetsAt}};
  if (kind == mailbox::meterKey(mailbox::MeterKind::weeklyScoped)) {
    auto modelScope = scope(entry);
    if (!modelScope) return common::fail(modelScope.error());
    kept[mailbox::key::scope] = std::move(*modelScope);
  }
  return kept;
}

// The kept limit entries in the report's order; entries of other kinds are skipped.
common::Result<Json, Failure> limits(const Json& rateLimits) {
  Json kept = Json::array();
  const Json* raw = common::member(rateLimits, mailbox::key::limits);
  if (raw == nullptr) return kept;
  if (!raw->is_array()) return failWith(reason::invalidUsage);
  for (const Json& entry : *raw) {
    if (!entry.is_object()) return failWith(reason::invalidUsage);
  }
  for (const Json& entry : *raw) {
    const Json* kind = common::member(entry, mailbox::key::kind);
    if (!acceptedKind(kind)) continue;
    auto item = limit(entry, *kind);
    if (!item) return common::fail(item.error());
    kept.push_back(std::move(*item));
  }
  return kept;
}

}  // namespace

std::optional<double> number(const Json* value) {
  auto result = common::jsonNumber(value);
  // There is no upper bound, so 130 is accepted. Negative zero is not less than 0 and gets through
  // to the next line.
  if (!result || !std::isfinite(*result) || *result < 0) return std::nullopt;
  return *result == 0 ? 0.0 : *result;  // -0 becomes 0
}

std::optional<std::string> resetString(const Json* value) {
  auto text = safeString(value, kMaxResetBytes);
  if (!text || !common::isRfc3339DateTime(*text)) return std::nullopt;
  return text;
}

common::Result<Json, Failure> sanitizedUsage(const Json& report) {
  const Json* available = common::member(report, "rate_limits_available");
  if (available != nullptr && available->is_boolean() && !available->get<bool>()) {
    return failWith(reason::limitsNotApplicable);
  }
  const Json* rateLimits = common::member(report, "rate_limits");
  if (isNull(rateLimits)) return failWith(reason::limitsUnavailable);
  if (!rateLimits->is_object()) return failWith(reason::invalidUsage);

  Json result = Json::object();
  for (const mailbox::MeterKindRow& row : mailbox::kMeterKinds) {
    if (row.source != mailbox::MeterSource::window) continue;
    const std::string_view name = row.key;
    const Json* raw = common::member(*rateLimits, name);
    if (isNull(raw)) continue;
    auto kept = window(*raw);
    if (!kept) return common::fail(kept.error());
    result[std::string(name)] = std::move(*kept);
  }
  auto kept = limits(*rateLimits);
  if (!kept) return common::fail(kept.error());
  if (!kept->empty()) result[mailbox::key::limits] = std::move(*kept);
  if (result.empty()) return failWith(reason::limitsUnavailable);
  return result;
}

}  // namespace courier::usage
