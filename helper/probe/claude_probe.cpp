#include "helper/probe/claude_probe.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/json_members.h"
#include "common/mailbox/mailbox_keys.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "common/wall_clock.h"
#include "helper/probe/claude_config.h"
#include "helper/probe/exchange.h"
#include "helper/probe/probe_failure.h"
#include "helper/probe/run_cancellation.h"
#include "helper/probe/usage_document.h"
#include "helper/probe/usage_sanitizer.h"

namespace courier {

namespace {

using common::Json;
using Failure = ClaudeProbe::Failure;

constexpr double kLargestTimeout = 60;
constexpr std::string_view kConfigName = ".claude.json";
constexpr std::array<std::string_view, 3> kIdentityKeys = {mailbox::key::accountUuid,
                                                           "account_uuid", "account_id"};

bool absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// Comparing resolved paths lets a configuration reached through a symbolic link match its target.
bool sameFile(const std::string& a, const std::string& b) {
  return common::resolveSymlinks(a) == common::resolveSymlinks(b);
}

common::Result<void, Failure> checkInputs(const ClaudeProbe::Arguments& arguments) {
  double timeout = arguments.timeout;
  // The finite check is needed for NaN, which both comparisons would let pass. A timeout of
  // exactly 60 is accepted, 0 is not.
  if (!std::isfinite(timeout) || timeout <= 0 || timeout > kLargestTimeout) {
    return failWith(reason::invalidTimeout);
  }
  if (!absolute(arguments.binary) || !absolute(arguments.config)) {
    return failWith(reason::absolutePathsRequired);
  }
  if (!common::isExecutableFile(arguments.binary)) return failWith(reason::binaryMissing);
  // The program reads the configuration of its login directory; any other file proves nothing.
  if (const auto& profile = arguments.profileDirectory) {
    if (!absolute(*profile) ||
        !sameFile(common::joinPath(*profile, kConfigName), arguments.config)) {
      return failWith(reason::profileMismatch);
    }
  } else if (!sameFile(common::joinPath(common::homeDirectory(), kConfigName), arguments.config)) {
    return failWith(reason::profileDirectoryRequired);
  }
  return {};
}

common::Result<AccountIdentity, Failure> accountOf(const std::string& config, std::string& buffer) {
  auto parsed = readConfig(config, buffer);
  if (!parsed) return common::fail(parsed.error());
  return account(*parsed);
}

common::Result<void, Failure> checkAnswerIdentity(const Json& report,
                                                  const std::string& accountId) {
  for (auto key : kIdentityKeys) {
    const Json* value = common::member(report, key);
    // Only a contradiction fails: an identity key that is missing or not a string is ignored, so
    // an answer naming no account passes here.
    if (value != nullptr && value->is_string() && *value != accountId) {
      return failWith(reason::accountChanged);
    }
  }
  return {};
}

}  // namespace

ProbeResult<Json> ClaudeProbe::probe(const Arguments& arguments, RunCancellation& cancellation) {
  if (auto checked = checkInputs(arguments); !checked) return common::fail(checked.error());
  // The configuration is read twice: the second read reuses the memory the first one took.
  common::JsonMemoryHold hold;
  std::string buffer;
  auto before = accountOf(arguments.config, buffer);
  if (!before) return common::fail(before.error());
  const std::string accountId = before->at(std::string(mailbox::key::accountUuid));
  if (arguments.expectedAccountId && *arguments.expectedAccountId != accountId) {
    return failWith(reason::accountChanged);
  }

  auto report =
      exchange(arguments.binary, arguments.profileDirectory, arguments.timeout, cancellation);
  if (!report) return common::fail(report.error());
  const double nowMs = common::wallClockMs();
  if (auto checked = checkAnswerIdentity(*report, accountId); !checked) {
    return common::fail(checked.error());
  }
  auto answer = usage::sanitizedUsage(*report);
  if (!answer) return common::fail(answer.error());

  // The program must have refreshed its cache for the same account with the same content.
  auto config = readConfig(arguments.config, buffer);
  if (!config) return common::fail(config.error());
  auto after = account(*config);
  if (!after) return common::fail(after.error());
  if (after->at(std::string(mailbox::key::accountUuid)) != accountId)
    return failWith(reason::accountChanged);
  auto fetchedAtMs = verifiedCache(*config, accountId, *answer, nowMs);
  if (!fetchedAtMs) return common::fail(fetchedAtMs.error());
  return usageDocument(*after, *fetchedAtMs, *answer, nowMs);
}

namespace {

// One run: the probe on a worker thread, the caller's stop request as its cancellation
// handler, and an eventfd that turns readable when the outcome is in.
class ProbeRun final : public ClaudeProbe::Run {
 public:
  explicit ProbeRun(int readyFd) : readyFd_(readyFd) {}

  ~ProbeRun() override {
    // Order matters. Destroying the callback waits for one already running on another thread, so
    // none can touch this object later. The cancel then asks the worker to end early, and the join
    // keeps the members alive until it has.
    stopCallback_.reset();
    cancel();
    if (worker_.joinable()) worker_.join();
  }

  static std::unique_ptr<ProbeRun> finishedAtOnce(int readyFd, ClaudeProbe::Outcome outcome) {
    auto run = std::make_unique<ProbeRun>(readyFd);
    run->finish(std::move(outcome));
    return run;
  }

  void begin(ClaudeProbe::Arguments arguments, std::stop_token stop) {
    // Runs at once when stop is already requested; the exchange then sees the flag.
    stopCallback_.emplace(std::move(stop), [this] { cancel(); });
    // The worker captures `this`, so the run must stay at one address while it is in flight;
    // start() keeps it on the heap. The arguments are moved in because start() returns before the
    // probe is done.
    worker_ = std::jthread([this, arguments = std::move(arguments)] {
      auto result = ClaudeProbe::probe(arguments, cancellation_);
      // A failure keeps its own code even when a stop was requested too; only a success is
      // replaced by "cancelled".
      if (!result) {
        finish(result.error());
      } else if (cancellation_.cancelled()) {
        finish(probeFailure(reason::cancelled));  // a late document is never returned
      } else {
        finish(std::move(*result));
      }
    });
  }

  int readyFd() const override { return readyFd_.get(); }
  bool ready() const override { return ready_.load(); }

  ClaudeProbe::Outcome take() override {
    // Join before locking: the worker needs the same lock in finish(), so the reverse order could
    // deadlock. After the join the outcome is set, also for a run finished at once, which has no
    // worker.
    if (worker_.joinable()) worker_.join();
    stopCallback_.reset();
    std::lock_guard guard(outcomeLock_);
    return std::move(*outcome_);
  }

 private:
  void cancel() {
    // The signal goes out after the cancellation record's lock is released.
    if (auto pid = cancellation_.cancel()) ::kill(-*pid, SIGTERM);
  }

  void finish(ClaudeProbe::Outcome outcome) {
    {
      std::lock_guard guard(outcomeLock_);
      outcome_ = std::move(outcome);
    }
    // The outcome is stored before the flag, and the flag is set before the descriptor is written,
    // so a caller woken by poll finds ready() true and the outcome in place.
    ready_.store(true);
    if (readyFd_) {
      // An eventfd takes writes of eight bytes, hence the 64-bit value. Nothing in this class
      // reads it back, so the descriptor stays readable.
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t written = ::write(readyFd_.get(), &one, sizeof one);
    }
  }

  common::UniqueFd readyFd_;
  RunCancellation cancellation_;
  std::mutex outcomeLock_;
  std::optional<ClaudeProbe::Outcome> outcome_;
  std::atomic<bool> ready_ = false;
  std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
  // Declared last, so it is destroyed first, before the members its thread uses.
  std::jthread worker_;
};

}  // namespace

std::unique_ptr<ClaudeProbe::Run> ClaudeProbe::start(Arguments arguments, std::stop_token stop) {
  int readyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Checked before the descriptor, so a stop already requested gives Cancelled even when eventfd
  // failed. finish() then skips the write, and the caller learns of the outcome from ready().
  if (stop.stop_requested()) return ProbeRun::finishedAtOnce(readyFd, common::Cancelled{});
  // Without a descriptor to signal readiness no child could be started either.
  if (readyFd < 0) {
    return ProbeRun::finishedAtOnce(readyFd, probeFailure(reason::launchFailed));
  }
  auto run = std::make_unique<ProbeRun>(readyFd);
  run->begin(std::move(arguments), std::move(stop));
  return run;
}

}  // namespace courier
