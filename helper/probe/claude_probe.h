#pragma once
// The usage probe's one entry: run the official program once, obtain its rate-limit usage and
// prove it fresh against the program's configuration file.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "common/cancellation.h"
#include "common/json.h"
#include "common/mailbox/mailbox_timings.h"
#include "helper/probe/probe_failure.h"

namespace courier {

class RunCancellation;

class ClaudeProbe {
 public:
  /// The probe's error: one of the reason codes of probe_failure.h.
  using Failure = ProbeFailure;

  static constexpr double kDefaultTimeout = mailbox::kProbeTimeLimitMs / 1000;

  struct Arguments {
    std::string binary;  // absolute path of the official program
    std::string config;  // its configuration file
    std::optional<std::string> profileDirectory;
    std::optional<std::string> expectedAccountId;
    double timeout = kDefaultTimeout;  // seconds, (0, 60]
  };

  /// The usage document (an object whose text encodes), a Failure, or Cancelled (stop was requested
  /// before the run began; a stop during the run ends it with Failure reason::cancelled or the code
  /// the exchange saw first).
  using Outcome = std::variant<common::Json, Failure, common::Cancelled>;

  /// One run in flight. Its blocking body runs on a worker thread of its own.
  class Run {
   public:
    virtual ~Run() = default;
    /// A descriptor that becomes readable once the outcome is ready, for the caller's poll.
    /// It is -1 only when the descriptor table was full, and then ready() is true at once.
    virtual int readyFd() const = 0;
    /// True once the outcome is ready.
    virtual bool ready() const = 0;
    /// Blocks until the outcome is ready, joins the worker and returns the outcome; call once.
    virtual Outcome take() = 0;
  };

  /// Starts a run. A stop request on `stop` is the run's cancellation handler: it marks the
  /// run cancelled and sends SIGTERM to the child's process group. If `stop` is already
  /// requested, nothing starts and the run is ready at once with Cancelled. Destroying the
  /// Run before take() requests stop and joins, so no thread or child outlives it.
  static std::unique_ptr<Run> start(Arguments arguments, std::stop_token stop);

  /// The synchronous body, run on the worker thread: every check in order, the exchange, the
  /// sanitizing, and the document. Exposed for tests and benchmarks.
  static ProbeResult<common::Json> probe(const Arguments& arguments, RunCancellation& cancellation);
};

}  // namespace courier
