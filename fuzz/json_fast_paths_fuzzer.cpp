// The selective JSON readers against the full parse they stand in for, on any bytes:
//   - parseJsonObjectMembers (the configuration file's reader) accepts exactly what
//     parseJsonObject accepts and holds exactly its values for the kept members;
//   - scanJsonObjectString agrees on acceptance and on the top-level "type" string;
//   - the exchange's line judge gives, line by line, the verdict and the state that the same
//     judge written over the full parse gives.
//
// The judge lives in the exchange's translation unit, so it is compiled in here.
#include "helper/probe/exchange.cpp"  // NOLINT(bugprone-suspicious-include)
#include "fuzz/silent_child.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "common/json_members.h"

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

// The line judge as it was over the full parse: the reference for the fast one.
courier::Judged domResponse(std::string_view line, courier::ProtocolState& state,
                            courier::Child& child) {
  auto message = common::parseJsonObject(line);
  if (!message) {
    state.sawMalformedLine = true;
    return courier::keepReading();
  }
  const Json* type = common::member(*message, "type");
  if (type != nullptr && *type == "control_request") {
    return courier::failWith(courier::reason::kUnexpectedControlRequest);
  }
  if (type == nullptr || *type != "control_response") return courier::keepReading();
  const Json* body = common::member(*message, "response");
  if (body == nullptr || !body->is_object()) return courier::keepReading();
  const Json* id = common::member(*body, "request_id");
  if (id == nullptr || !id->is_string()) return courier::keepReading();
  const Json* subtype = common::member(*body, "subtype");
  bool success = subtype != nullptr && *subtype == "success";
  if (*id == courier::kInitializeId) return courier::judgeInitializeAnswer(success, state, child);
  if (*id == courier::kUsageId) return courier::judgeUsageAnswer(success, *body, state);
  return courier::keepReading();
}

courier::Child& drain() { return fuzzing::silentChild(); }

bool sameJudgement(const courier::Judged& a, const courier::Judged& b) {
  if (a.ok() != b.ok()) return false;
  if (!a.ok()) return a.error().reasonCode == b.error().reasonCode;
  if (a->has_value() != b->has_value()) return false;
  return !a->has_value() || same(**a, **b);
}

// Every line through both readers and both judges, each judge with its own state, until one
// of them decides.
void checkJudge(std::string_view bytes) {
  courier::ProtocolState fast;
  courier::ProtocolState reference;
  for (;;) {
    auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    checkReaders(line);
    auto mine = courier::response(line, fast, drain());
    auto theirs = domResponse(line, reference, drain());
    require(sameJudgement(mine, theirs));
    require(fast.initialized == reference.initialized);
    require(fast.sawMalformedLine == reference.sawMalformedLine);
    if (!mine.ok() || mine->has_value() || end == std::string_view::npos) return;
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
