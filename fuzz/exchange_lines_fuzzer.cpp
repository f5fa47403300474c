// The official program's standard output, judged line by line exactly as the exchange does:
// the bytes are cut into lines by the exchange's own line buffer (in reads whose sizes the
// input's first byte chooses) and each line goes through the exchange's judge. Any bytes must
// end in a usage object, a known code, or a request to keep reading; never a crash.
//
// The judge lives in the exchange's translation unit, so it is compiled in here.
#include "helper/probe/exchange.cpp"  // NOLINT(bugprone-suspicious-include)
#include "fuzz/silent_child.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

const std::set<std::string> kCodes = {"unexpected_control_request", "initialize_failed",
                                      "protocol_order", "usage_failed", "no_response",
                                      "stdout_line_limit"};

courier::Child& drain() { return fuzzing::silentChild(); }

using Judgement = courier::Verdict;

Judgement judgeAll(std::string_view bytes, std::size_t readSize) {
  courier::LineBuffer lines;
  courier::ProtocolState state;
  while (!bytes.empty()) {
    auto chunk = bytes.substr(0, readSize);
    bytes.remove_prefix(chunk.size());
    lines.append(chunk.data(), chunk.size());
    while (auto line = lines.next()) {
      if (line->size() > courier::kLineLimit) {
        return courier::finished(courier::reason::kStdoutLineLimit);
      }
      if (auto verdict = courier::finished(courier::response(*line, state, drain()))) return verdict;
    }
  }
  if (!lines.unfinished().empty()) {
    return courier::finished(courier::response(lines.unfinished(), state, drain()));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t readSize = data[0] == 0 ? size : data[0];  // 0: all in one read
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto verdict = judgeAll(bytes, readSize);
  if (!verdict) return 0;
  if (verdict->ok()) {
    if (!verdict->value().is_object()) std::abort();
  } else if (kCodes.count(verdict->error().reasonCode) == 0) {
    std::abort();
  }
  return 0;
}
