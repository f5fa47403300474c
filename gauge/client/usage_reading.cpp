#include "gauge/client/usage_reading.h"

#include <cmath>
#include <utility>

#include "common/integer_conversion.h"
#include "common/json_number.h"
#include "common/mailbox/mailbox_keys.h"
#include "common/rfc3339.h"
#include "gauge/client/display_text.h"

namespace gauge {

namespace {

using common::Json;

// Accepts a null `object`, so lookups can be chained without a check at each step. The result
// points into the JSON value and lives no longer than it does.
const std::string* stringMember(const Json* object, std::string_view key) {
  const Json* value = object ? common::member(*object, key) : nullptr;
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<double> finiteNumber(const Json* value) {
  auto number = common::jsonNumber(value);
  // NaN has to be stopped here: it compares false with everything, so the `< 0` test in meter
  // would let it through.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// A meter from `entry`'s percentage member and resets_at; absent when either is unusable.
std::optional<Meter> meter(MeterKind kind, const Json& entry, std::string_view percentKey) {
  if (!entry.is_object()) return std::nullopt;
  auto percent = finiteNumber(common::member(entry, percentKey));
  const std::string* resetsAt = stringMember(&entry, mailbox::key::resetsAt);
  if (!percent || *percent < 0 || !resetsAt) return std::nullopt;
  return Meter{.kind = kind,
               .percent = *percent,
               .resetsAt = displayText(*resetsAt),
               .resetsAtMs = common::rfc3339EpochMs(*resetsAt)};
}

}  // namespace

std::optional<UsageReading> UsageReading::decode(const Json& document) {
  if (!document.is_object() ||
      common::jsonInteger(common::member(document, mailbox::key::schemaVersion)) != 1) {
    return std::nullopt;
  }
  UsageReading reading;
  auto completed = finiteNumber(common::member(document, mailbox::key::completedAtMs));
  const Json* account = common::member(document, mailbox::key::oauthAccount);
  const std::string* uuid = stringMember(account, mailbox::key::accountUuid);
  const Json* cache = common::member(document, mailbox::key::cachedUsageUtilization);
  const Json* utilization = cache ? common::member(*cache, mailbox::key::utilization) : nullptr;
  if (!completed || !uuid || !utilization || !utilization->is_object()) return std::nullopt;
  reading.completedAtMs = *completed;
  reading.accountUuid = displayText(*uuid);
  if (const std::string* email = stringMember(account, mailbox::key::emailAddress)) {
    reading.emailAddress = displayText(*email);
  }

  for (const mailbox::MeterKindRow& row : mailbox::kMeterKinds) {
    if (row.source != mailbox::MeterSource::window) continue;
    const Json* window = common::member(*utilization, row.key);
    if (window == nullptr || window->is_null()) continue;
    auto m = meter(row.kind, *window, mailbox::key::utilization);
    if (!m) return std::nullopt;
    reading.windows.push_back(std::move(*m));
  }

  if (const Json* limits = common::member(*utilization, mailbox::key::limits)) {
    if (!limits->is_array()) return std::nullopt;
    for (const Json& entry : *limits) {
      const std::string* kind = stringMember(&entry, mailbox::key::kind);
      if (kind == nullptr) continue;
      auto known = mailbox::limitKind(*kind);
      if (!known) continue;
      auto m = meter(*known, entry, mailbox::key::percent);
      if (!m) return std::nullopt;
      if (m->kind == MeterKind::weeklyScoped) {
        const Json* scope = common::member(entry, mailbox::key::scope);
        const Json* model = scope ? common::member(*scope, mailbox::key::model) : nullptr;
        const std::string* name = stringMember(model, mailbox::key::displayName);
        if (name == nullptr) return std::nullopt;
        m->modelName = displayText(*name);
      }
      reading.limits.push_back(std::move(*m));
    }
  }
  reading.document = document;
  return reading;
}

std::string UsageReading::documentText() const {
  // A document decoded from parsed text holds valid UTF-8, so dumping cannot fail.
  return displayJson(common::dumpJson(document).value_or("{}"));
}

bool isKnownInstant(double epochMs, double nowMs) {
  return epochMs >= 0 && epochMs <= nowMs + kLatestBelievableAheadMs;
}

long long roundedPercent(double percent) {
  if (!(percent > 0)) return 0;
  if (percent >= 100) return 100;
  return common::truncatedInteger(std::floor(percent + 0.5)).value_or(0);
}

}  // namespace gauge
