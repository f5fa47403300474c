// The selective JSON readers (simdjson) against the full nlohmann parse they stand in for, on
// any bytes:
//   - parseJsonObjectMembers and parseJsonObjectMembersInPlace (the configuration file's
//     reader) accept exactly what parseJsonObject accepts and hold exactly its values, kinds
//     included, for the kept members;
//   - scanJsonObjectString agrees on acceptance and on the top-level "type" string;
//   - judgeLine gives, line by line, the judgement and the state that the same judge written
//     over the full parse gives.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/json_members.h"
#include "helper/probe/control_protocol.h"

namespace {

using common::Json;

constexpr std::array<std::string_view, 2> kConfigMembers = {"oauthAccount",
                                                            "cachedUsageUtilization"};

void require(bool condition) {
  if (!condition) std::abort();
}

// Equal values of equal kinds: Json's operator== takes 1 and 1.0 for the same.
bool same(const Json& a, const Json& b) {
  return common::dumpJson(a) == common::dumpJson(b);
}

void checkMembers(std::string_view text, const std::optional<Json>& full) {
  auto kept = common::parseJsonObjectMembers(text, kConfigMembers);
  require(kept.has_value() == full.has_value());
  // The configuration file's own path: read where it lies, the text left as it was.
  std::string file(text);
  auto inPlace = common::parseJsonObjectMembersInPlace(file, kConfigMembers);
  require(file == text);
  require(inPlace.has_value() == kept.has_value());
  if (inPlace) require(same(*inPlace, *kept));
  if (!kept) return;
  std::size_t present = 0;
  for (auto name : kConfigMembers) {
    const Json* mine = common::member(*kept, name);
    const Json* theirs = common::member(*full, name);
    require((mine == nullptr) == (theirs == nullptr));
    if (mine == nullptr) continue;
    require(same(*mine, *theirs));
    ++present;
  }
  require(kept->is_object() && kept->size() == present);
}

void checkScan(std::string_view text, const std::optional<Json>& full) {
  auto scan = common::scanJsonObjectString(text, "type");
  require(scan.object == full.has_value());
  const Json* type = full ? common::member(*full, "type") : nullptr;
  std::optional<std::string> expected;
  if (type != nullptr && type->is_string()) expected = type->get<std::string>();
  require(scan.value == expected);
}

void checkReaders(std::string_view text) {
  auto full = common::parseJsonObject(text);
  checkMembers(text, full);
  checkScan(text, full);
}

// The line judge written over the full parse: the reference for the selective one.
courier::LineJudgement domJudgeLine(std::string_view line, courier::ControlState& state) {
  auto message = common::parseJsonObject(line);
  if (!message) {
    state.sawMalformedLine = true;
    return courier::KeepReading{};
  }
  const Json* type = common::member(*message, "type");
  if (type != nullptr && *type == "control_request") {
    return courier::probeFailure(courier::reason::unexpectedControlRequest);
  }
  if (type == nullptr || *type != "control_response") return courier::KeepReading{};
  const Json* body = common::member(*message, "response");
  if (body == nullptr || !body->is_object()) return courier::KeepReading{};
  const Json* id = common::member(*body, "request_id");
  if (id == nullptr || !id->is_string()) return courier::KeepReading{};
  const Json* subtype = common::member(*body, "subtype");
  bool success = subtype != nullptr && *subtype == "success";
  if (*id == "lumo-init") {
    if (state.initialized) return courier::KeepReading{};
    if (!success) return courier::probeFailure(courier::reason::initializeFailed);
    state.initialized = true;
    return courier::SendUsageRequest{};
  }
  if (*id == "lumo-gauge") {
    if (!state.initialized) return courier::probeFailure(courier::reason::protocolOrder);
    const Json* usage = common::member(*body, "response");
    if (!success || usage == nullptr || !usage->is_object()) {
      return courier::probeFailure(courier::reason::usageFailed);
    }
    return courier::UsageReport{*usage};
  }
  return courier::KeepReading{};
}

bool sameJudgement(const courier::LineJudgement& a, const courier::LineJudgement& b) {
  if (a.index() != b.index()) return false;
  if (auto* usage = std::get_if<courier::UsageReport>(&a)) {
    return same(usage->report, std::get<courier::UsageReport>(b).report);
  }
  if (auto* failure = std::get_if<courier::ProbeFailure>(&a)) {
    return *failure == std::get<courier::ProbeFailure>(b);
  }
  return true;
}

bool ends(const courier::LineJudgement& judgement) {
  return std::holds_alternative<courier::UsageReport>(judgement) ||
         std::holds_alternative<courier::ProbeFailure>(judgement);
}

// Every line through both readers and both judges, each judge with its own state, until one
// of them decides.
//
// The fast judge reads each line where it lies, as the exchange does: the bytes after it are
// the next lines, which must never change its judgement. The copying judge sees the line alone.
void checkJudge(std::string_view input) {
  std::string buffer;
  buffer.reserve(input.size() + common::kJsonReadSlack);
  buffer.assign(input);
  std::string_view bytes = buffer;
  courier::ControlState fast;
  courier::ControlState copied;
  courier::ControlState reference;
  for (;;) {
    auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    checkReaders(line);
    auto mine = courier::judgeLine(common::PaddedJsonText{line}, fast);
    auto alone = courier::judgeLine(line, copied);
    auto theirs = domJudgeLine(line, reference);
    require(sameJudgement(mine, theirs));
    require(sameJudgement(alone, theirs));
    require(fast.initialized == reference.initialized);
    require(fast.sawMalformedLine == reference.sawMalformedLine);
    if (ends(mine) || end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each line goes through the readers as well; the whole text too when it has several.
  if (text.find('\n') != std::string_view::npos) checkReaders(text);
  checkJudge(text);
  return 0;
}
