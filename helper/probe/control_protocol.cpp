#include "helper/probe/control_protocol.h"

#include <array>

#include "common/json_members.h"

namespace courier {

namespace {

using common::Json;

constexpr std::string_view kInitializeId = "lumo-init";
constexpr std::string_view kUsageId = "lumo-gauge";
constexpr std::string_view kControlRequest = "control_request";
constexpr std::string_view kControlResponse = "control_response";
constexpr std::array<std::string_view, 1> kResponseMember = {"response"};
static_assert(kControlRequest.starts_with(kControlMarks[1]) &&
              kControlResponse.starts_with(kControlMarks[1]));

LineJudgement judgeInitializeAnswer(bool success, ControlState& state) {
  if (state.initialized) return KeepReading{};  // a repeated answer changes nothing
  if (!success) return probeFailure(reason::initializeFailed);
  state.initialized = true;
  return SendUsageRequest{};
}

LineJudgement judgeUsageAnswer(bool success, const Json& body, const ControlState& state) {
  if (!state.initialized) return probeFailure(reason::protocolOrder);
  const Json* usage = common::member(body, "response");
  if (!success || usage == nullptr || !usage->is_object()) {
    return probeFailure(reason::usageFailed);
  }
  return UsageReport{*usage};
}

// `Text` is std::string_view or common::PaddedJsonText: the readers copy the one, not the other.
template <typename Text>
LineJudgement judge(Text line, ControlState& state) {
  // Most lines are the program's own chatter: checked whole, but nothing of them is built
  // beyond the type, and only a control response is read again for its body.
  auto outline = common::scanJsonObjectString(line, "type");
  if (!outline.object) {
    state.sawMalformedLine = true;
    return KeepReading{};
  }
  // Compared as views: lengths first, so chatter of other types costs no memcmp.
  if (!outline.value) return KeepReading{};
  std::string_view type = *outline.value;
  if (type == kControlRequest) return probeFailure(reason::unexpectedControlRequest);
  if (type != kControlResponse) return KeepReading{};
  auto message = common::parseJsonObjectMembers(line, kResponseMember);
  const Json* body = message ? common::member(*message, "response") : nullptr;
  if (body == nullptr || !body->is_object()) return KeepReading{};
  const Json* id = common::member(*body, "request_id");
  if (id == nullptr || !id->is_string()) return KeepReading{};
  const Json* subtype = common::member(*body, "subtype");
  bool success = subtype != nullptr && *subtype == "success";
  if (*id == kInitializeId) return judgeInitializeAnswer(success, state);
  if (*id == kUsageId) return judgeUsageAnswer(success, *body, state);
  return KeepReading{};
}

}  // namespace

LineJudgement judgeLine(std::string_view line, ControlState& state) {
  return judge(line, state);
}

LineJudgement judgeLine(common::PaddedJsonText line, ControlState& state) {
  return judge(line, state);
}

bool isMalformedLine(common::PaddedJsonText line) {
  return !common::scanJsonObjectString(line, "type").object;
}

}  // namespace courier
