#pragma once
// One run of the official program in its stream-json mode: start it, ask for initialize and
// get_usage over its control protocol, and return the raw usage report it answers.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "helper/probe/control_protocol.h"
#include "helper/probe/probe_failure.h"
#include "helper/probe/run_cancellation.h"

namespace courier {

inline constexpr std::size_t kStdoutLimit = 4194304;
inline constexpr std::size_t kLineLimit = 1048576;

/// The program's standard output cut into lines and judged in order, with the limits on all
/// of it and on one line. Linear in the bytes appended. No I/O; one thread.
class OutputLines {
 public:
  /// Takes bytes just read; "stdout_limit" once more than kStdoutLimit came in all.
  std::optional<ProbeFailure> append(std::string_view bytes);

  /// The judgement of the next complete line that asks for something (KeepReading lines are
  /// passed over), or nothing once every complete line is judged. A line, or the unfinished
  /// rest, longer than kLineLimit gives "stdout_line_limit".
  std::optional<LineJudgement> next();

  /// At end of output: the judgement of the unfinished rest as the last line, when there is
  /// one and it asks for something.
  std::optional<LineJudgement> last();

  /// The code for output that ended without the report: "malformed_response" when some line
  /// was not a JSON object, "no_response" otherwise.
  std::string_view endCode() const;

 private:
  std::string bytes_;
  std::size_t start_ = 0;    // first byte not yet handed out
  std::size_t scanned_ = 0;  // bytes before this hold no line feed after start_
  std::size_t total_ = 0;
  ControlState state_;
};

/// Runs the exchange on the calling thread for at most about `timeout` seconds (plus one poll
/// pass and the stop). Returns the usage report object or a failure with the exchange's code;
/// the child is stopped and `cancellation` detached on every path before it returns.
ProbeResult<common::Json> exchange(const std::string& binary,
                                   const std::optional<std::string>& profileDirectory,
                                   double timeout, RunCancellation& cancellation);

}  // namespace courier
