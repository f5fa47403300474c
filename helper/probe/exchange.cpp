#include "helper/probe/exchange.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <vector>

#include "common/spawn.h"
#include "helper/probe/child.h"
#include "helper/probe/claude_command.h"

namespace courier {

// Lines are found in time linear in the bytes read: the search for a line feed resumes where
// it stopped, and consumed lines are dropped only when more bytes arrive (copying at most the
// unfinished tail, which is shorter than the bytes just read).
std::optional<ProbeFailure> OutputLines::append(std::string_view bytes) {
  total_ += bytes.size();
  if (total_ > kStdoutLimit) return probeFailure(reason::stdoutLimit);
  if (start_ > 0) {
    bytes_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  // Room after the bytes lets every line be read where it lies, with no copy.
  bytes_.reserve(bytes_.size() + bytes.size() + common::kJsonReadSlack);
  bytes_.append(bytes);
  return std::nullopt;
}

std::optional<LineJudgement> OutputLines::next() {
  for (;;) {
    std::size_t at = bytes_.find('\n', scanned_);
    if (at == std::string::npos) {
      scanned_ = bytes_.size();
      if (bytes_.size() - start_ > kLineLimit) return probeFailure(reason::stdoutLineLimit);
      return std::nullopt;
    }
    std::string_view line(bytes_.data() + start_, at - start_);
    start_ = scanned_ = at + 1;
    if (line.size() > kLineLimit) return probeFailure(reason::stdoutLineLimit);
    auto judgement = judgeLine(common::PaddedJsonText{line}, state_);
    if (!std::holds_alternative<KeepReading>(judgement)) return judgement;
  }
}

std::optional<LineJudgement> OutputLines::last() {
  std::string_view rest = std::string_view(bytes_).substr(start_);
  if (rest.empty()) return std::nullopt;
  start_ = scanned_ = bytes_.size();
  auto judgement = judgeLine(common::PaddedJsonText{rest}, state_);
  if (std::holds_alternative<KeepReading>(judgement)) return std::nullopt;
  return judgement;
}

std::string_view OutputLines::endCode() const {
  return state_.sawMalformedLine ? reason::malformedResponse : reason::noResponse;
}

namespace {

using common::Json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 65536;
constexpr std::size_t kStderrLimit = 65536;
constexpr int kLongestPollMs = 100;
constexpr short kPollEvents = POLLIN | POLLHUP;

// How the exchange ends: absent while it goes on.
using Ending = std::optional<ProbeResult<Json>>;

Ending endWith(std::string_view code) {
  return ProbeResult<Json>(failWith(code));
}

class Conversation {
 public:
  Conversation(Child& child, RunCancellation& cancellation, Clock::time_point deadline)
      : child_(child), cancellation_(cancellation), deadline_(deadline) {}

  ProbeResult<Json> run() {
    if (cancellation_.attach(child_.pid())) ::kill(-child_.pid(), SIGTERM);
    if (cancellation_.cancelled()) return failWith(reason::cancelled);
    if (auto sent = child_.writeLine(kInitializeRequestLine); !sent) {
      return common::fail(sent.error());
    }
    for (;;) {
      if (cancellation_.cancelled()) return failWith(reason::cancelled);
      if (auto ending = pass()) return std::move(*ending);
    }
  }

 private:
  Ending pass() {
    auto remaining = std::chrono::duration<double, std::milli>(deadline_ - Clock::now()).count();
    if (remaining <= 0) return endWith(reason::timeout);
    int waitMs = static_cast<int>(std::min<double>(std::ceil(remaining), kLongestPollMs));
    pollfd fds[2] = {{child_.stdoutFd(), kPollEvents, 0},
                     {stderrOpen_ ? child_.stderrFd() : -1, kPollEvents, 0}};
    if (::poll(fds, 2, waitMs) < 0) {
      // An interrupted wait only leads to the cancellation check.
      return errno == EINTR ? std::nullopt : endWith(reason::readFailed);
    }
    if (fds[0].revents != 0) {
      if (auto ending = readStdout()) return ending;
    }
    if (fds[1].revents != 0) return readStderr();
    return std::nullopt;
  }

  // Bytes read into chunk_, 0 at end of stream, or absent when nothing could be read now.
  ProbeResult<std::optional<std::size_t>> readSome(int fd) {
    ssize_t n = ::read(fd, chunk_.data(), chunk_.size());
    if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    if (errno == EAGAIN || errno == EINTR) return std::optional<std::size_t>();
    return failWith(reason::readFailed);
  }

  // Acts on a line's judgement: the usage request written, or the exchange's end.
  Ending follow(LineJudgement judgement) {
    if (std::holds_alternative<SendUsageRequest>(judgement)) {
      auto sent = child_.writeLine(kUsageRequestLine);
      if (!sent) return ProbeResult<Json>(common::fail(sent.error()));
      return std::nullopt;
    }
    if (auto* usage = std::get_if<UsageReport>(&judgement)) {
      return ProbeResult<Json>(std::move(usage->report));
    }
    if (auto* failure = std::get_if<ProbeFailure>(&judgement)) {
      return ProbeResult<Json>(common::fail(std::move(*failure)));
    }
    return std::nullopt;
  }

  Ending readStdout() {
    auto read = readSome(child_.stdoutFd());
    if (!read) return ProbeResult<Json>(common::fail(read.error()));
    if (!*read) return std::nullopt;
    std::size_t n = **read;
    if (n == 0) return endOfOutput();
    if (auto failure = output_.append(std::string_view(chunk_.data(), n))) {
      return ProbeResult<Json>(common::fail(std::move(*failure)));
    }
    while (auto judgement = output_.next()) {
      if (auto ending = follow(std::move(*judgement))) return ending;
    }
    return std::nullopt;
  }

  Ending readStderr() {
    auto read = readSome(child_.stderrFd());
    if (!read) return ProbeResult<Json>(common::fail(read.error()));
    if (!*read) return std::nullopt;
    if (**read == 0) {
      stderrOpen_ = false;
      return std::nullopt;
    }
    stderrTotal_ += **read;  // counted, never kept
    if (stderrTotal_ > kStderrLimit) return endWith(reason::stderrLimit);
    return std::nullopt;
  }

  Ending endOfOutput() {
    if (auto judgement = output_.last()) {
      if (auto ending = follow(std::move(*judgement))) return ending;
    }
    return endWith(output_.endCode());
  }

  Child& child_;
  RunCancellation& cancellation_;
  const Clock::time_point deadline_;
  std::vector<char> chunk_ = std::vector<char>(kReadSize);
  OutputLines output_;
  std::size_t stderrTotal_ = 0;
  bool stderrOpen_ = true;
};

}  // namespace

ProbeResult<Json> exchange(const std::string& binary,
                           const std::optional<std::string>& profileDirectory, double timeout,
                           RunCancellation& cancellation) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeout));
  auto child = Child::spawn(
      binary, commandLine(binary),
      common::environmentStrings(childEnvironment(currentEnvironment(), profileDirectory)));
  if (!child) return common::fail(child.error());
  auto result = Conversation(**child, cancellation, deadline).run();
  (*child)->stop();
  cancellation.detach();
  return result;
}

}  // namespace courier
