// The official program's standard output, judged as the exchange judges it: cut into lines by
// the exchange's own OutputLines (in reads whose sizes the input's first byte chooses), each
// line through judgeLine. Any bytes must end in a usage object, a known code, or a request to
// keep reading; never a crash.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "helper/probe/exchange.h"

namespace {

const std::set<std::string> kCodes = {"unexpected_control_request", "initialize_failed",
                                      "protocol_order", "usage_failed", "stdout_line_limit",
                                      "stdout_limit"};

// The first judgement that ends the exchange; a usage request is taken as written.
std::optional<courier::LineJudgement> judgeAll(std::string_view bytes, std::size_t readSize) {
  courier::OutputLines output;
  auto ends = [](const courier::LineJudgement& judgement) {
    return !std::holds_alternative<courier::SendUsageRequest>(judgement);
  };
  while (!bytes.empty()) {
    auto chunk = bytes.substr(0, readSize);
    bytes.remove_prefix(chunk.size());
    if (auto failure = output.append(chunk)) return *failure;
    while (auto judgement = output.next()) {
      if (ends(*judgement)) return judgement;
    }
  }
  if (auto judgement = output.last(); judgement && ends(*judgement)) return judgement;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t readSize = data[0] == 0 ? size : data[0];  // 0: all in one read
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto judgement = judgeAll(bytes, readSize);
  if (!judgement) return 0;
  if (auto* usage = std::get_if<courier::UsageReport>(&*judgement)) {
    if (!usage->report.is_object()) std::abort();
  } else if (auto* failure = std::get_if<courier::ProbeFailure>(&*judgement)) {
    if (kCodes.count(failure->reasonCode) == 0) std::abort();
  } else {
    std::abort();  // KeepReading is never handed out
  }
  return 0;
}
