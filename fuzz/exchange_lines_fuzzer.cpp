// The official program's standard output, judged as the exchange judges it: cut into lines by
// the exchange's own OutputLines (in reads whose sizes the input's first byte chooses). Any
// bytes must end in a usage object, a known code, or a request to keep reading; never a crash.
// And OutputLines, which reads past lines that cannot be control messages and checks them only
// when the output ends without the report, must come to exactly what judging every line in
// order with judgeLine comes to: the same ending, or the same end code.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "helper/probe/exchange.h"

namespace {

const std::set<std::string> kCodes = {
    "unexpected_control_request", "initialize_failed", "protocol_order", "usage_failed",
    "stdout_line_limit",          "stdout_limit"};

// How the output ends: the judgement that ends the exchange (a usage request is taken as
// written), or the end code when none does.
using Outcome = std::variant<courier::LineJudgement, std::string>;

bool ends(const courier::LineJudgement& judgement) {
  return !std::holds_alternative<courier::SendUsageRequest>(judgement);
}

Outcome throughOutputLines(std::string_view bytes, std::size_t readSize) {
  courier::OutputLines output;
  while (!bytes.empty()) {
    auto chunk = bytes.substr(0, readSize);
    bytes.remove_prefix(chunk.size());
    if (auto failure = output.append(chunk)) return *failure;
    while (auto judgement = output.next()) {
      if (ends(*judgement)) return *judgement;
    }
  }
  if (auto judgement = output.last(); judgement && ends(*judgement)) return *judgement;
  return std::string(output.endCode());
}

// Every line judged in order, each read whole. Only for output within both limits.
Outcome lineByLine(std::string_view bytes) {
  courier::ControlState state;
  while (!bytes.empty()) {
    std::size_t end = std::min(bytes.find('\n'), bytes.size());
    auto judgement = courier::judgeLine(bytes.substr(0, end), state);
    if (!std::holds_alternative<courier::KeepReading>(judgement) && ends(judgement)) {
      return judgement;
    }
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return std::string(state.sawMalformedLine ? courier::reason::malformedResponse
                                            : courier::reason::noResponse);
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.index() != b.index()) return false;
  if (auto* code = std::get_if<std::string>(&a)) return *code == std::get<std::string>(b);
  const auto& x = std::get<courier::LineJudgement>(a);
  const auto& y = std::get<courier::LineJudgement>(b);
  if (x.index() != y.index()) return false;
  if (auto* usage = std::get_if<courier::UsageReport>(&x)) {
    return usage->report == std::get<courier::UsageReport>(y).report;
  }
  if (auto* failure = std::get_if<courier::ProbeFailure>(&x)) {
    return *failure == std::get<courier::ProbeFailure>(y);
  }
  return true;
}

void checkShape(const Outcome& outcome) {
  auto* judgement = std::get_if<courier::LineJudgement>(&outcome);
  if (judgement == nullptr) return;
  if (auto* usage = std::get_if<courier::UsageReport>(judgement)) {
    if (!usage->report.is_object()) std::abort();
  } else if (auto* failure = std::get_if<courier::ProbeFailure>(judgement)) {
    if (kCodes.count(failure->reasonCode) == 0) std::abort();
  } else {
    std::abort();  // KeepReading is never handed out
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t readSize = data[0] == 0 ? size : data[0];  // 0: all in one read
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto outcome = throughOutputLines(bytes, readSize);
  checkShape(outcome);
  if (bytes.size() <= courier::kLineLimit && !same(outcome, lineByLine(bytes))) std::abort();
  return 0;
}
