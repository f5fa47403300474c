#pragma once
// One run of the official program in its stream-json mode: start it, ask for initialize and
// get_usage over its control protocol, and return the raw usage report it answers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/mapped_buffer.h"
#include "helper/probe/control_protocol.h"
#include "helper/probe/probe_failure.h"
#include "helper/probe/run_cancellation.h"

namespace courier {

inline constexpr std::size_t kStdoutLimit = 4194304;
inline constexpr std::size_t kLineLimit = 1048576;

/// The program's standard output cut into lines and judged in order, with the limits on all
/// of it and on one line. The output is kept whole (it is bounded by kStdoutLimit, and its
/// pages are taken only as it arrives): a line that cannot be a control message is checked only
/// when the output ends without the report, the one case where its form changes the outcome.
/// Linear in the bytes taken. No I/O; one thread.
class OutputLines {
 public:
  /// Room for the next read of at most `most` bytes, taken with commit(); empty when no memory
  /// could be had for the output.
  std::span<char> space(std::size_t most);

  /// Takes `n` bytes just read into space(); `reason::stdoutLimit` once more than kStdoutLimit came
  /// in all.
  std::optional<ProbeFailure> commit(std::size_t n);

  /// Takes a copy of `bytes`, as a read into space() and commit() would; `reason::readFailed` when
  /// no memory could be had for the output.
  std::optional<ProbeFailure> append(std::string_view bytes);

  /// The judgement of the next complete line that asks for something (KeepReading lines are
  /// passed over), or nothing once every complete line is judged. A line, or the unfinished
  /// rest, longer than kLineLimit gives `reason::stdoutLineLimit`.
  std::optional<LineJudgement> next();

  /// At end of output: the judgement of the unfinished rest as the last line, when there is
  /// one and it asks for something.
  std::optional<LineJudgement> last();

  /// The code for output that ended without the report: `reason::malformedResponse` when some line
  /// was not a JSON object, `reason::noResponse` otherwise.
  std::string_view endCode() const;

 private:
  std::optional<LineJudgement> judge(std::size_t from, std::size_t to);

  std::optional<common::MappedBuffer> buffer_;  // kStdoutLimit + 1 bytes and the read slack
  std::size_t size_ = 0;                        // bytes taken
  std::size_t start_ = 0;                       // first byte not yet handed out
  std::size_t scanned_ = 0;                     // bytes before this hold no line feed after start_
  std::optional<std::size_t> uncheckedFrom_;    // where the first line read past unchecked starts
  ControlState state_;
};

/// Runs the exchange on the calling thread for at most about `timeout` seconds (plus one poll
/// pass and the stop). Returns the usage report object or a failure with the exchange's code;
/// the child is stopped and `cancellation` detached on every path before it returns.
ProbeResult<common::Json> exchange(const std::string& binary,
                                   const std::optional<std::string>& profileDirectory,
                                   double timeout, RunCancellation& cancellation);

}  // namespace courier
