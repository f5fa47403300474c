#include "helper/probe/exchange.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/spawn.h"
#include "helper/probe/child.h"
#include "helper/probe/claude_command.h"

namespace courier {

namespace {

// Room for the bytes beyond the limit that tell it was passed, and for reading the last line
// where it lies.
constexpr std::size_t kOutputRoom = kStdoutLimit + 1 + common::kJsonReadSlack;

// Calls `use` with each line of `text`, which ends at a line end or at the end of output.
template <typename Use>
void forEachLine(std::string_view text, Use use) {
  while (!text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    use(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// Whether `line` holds one of kControlMarks. A line without any is read past now, as judgeLine
// would read past it, and checked for its form only if that comes to matter.
bool mayBeControlMessage(std::string_view line) {
  return std::any_of(kControlMarks.begin(), kControlMarks.end(), [&](std::string_view mark) {
    return line.find(mark) != std::string_view::npos;
  });
}

}  // namespace

std::span<char> OutputLines::space(std::size_t most) {
  if (!buffer_) buffer_ = common::MappedBuffer::create(kOutputRoom);
  if (!buffer_) return {};
  // The read slack stays out of reach: a line is read where it lies.
  std::size_t room = kStdoutLimit + 1 - size_;
  return {buffer_->data() + size_, std::min(most, room)};
}

std::optional<ProbeFailure> OutputLines::commit(std::size_t n) {
  size_ += n;
  if (size_ > kStdoutLimit) return probeFailure(reason::stdoutLimit);
  return std::nullopt;
}

std::optional<ProbeFailure> OutputLines::append(std::string_view bytes) {
  while (!bytes.empty()) {
    auto room = space(bytes.size());
    if (room.empty()) return probeFailure(buffer_ ? reason::stdoutLimit : reason::readFailed);
    std::copy_n(bytes.data(), room.size(), room.data());
    bytes.remove_prefix(room.size());
    if (auto failure = commit(room.size())) return failure;
  }
  return std::nullopt;
}

// Each byte is searched for a line feed once: the search resumes where the last one stopped,
// also within an unfinished line.
std::optional<LineJudgement> OutputLines::next() {
  const char* bytes = buffer_ ? buffer_->data() : nullptr;
  while (size_ > scanned_) {
    const void* feed = std::memchr(bytes + scanned_, '\n', size_ - scanned_);
    if (feed == nullptr) break;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - bytes);
    std::size_t from = start_;
    start_ = scanned_ = at + 1;
    if (at - from > kLineLimit) return probeFailure(reason::stdoutLineLimit);
    if (auto judgement = judge(from, at)) return judgement;
  }
  scanned_ = size_;
  if (size_ - start_ > kLineLimit) return probeFailure(reason::stdoutLineLimit);
  return std::nullopt;
}

std::optional<LineJudgement> OutputLines::last() {
  if (start_ == size_) return std::nullopt;
  std::size_t from = start_;
  start_ = scanned_ = size_;
  return judge(from, size_);
}

// The judgement of the line [from, to) when it asks for something.
std::optional<LineJudgement> OutputLines::judge(std::size_t from, std::size_t to) {
  std::string_view line(buffer_->data() + from, to - from);
  if (!mayBeControlMessage(line)) {
    if (!uncheckedFrom_) uncheckedFrom_ = from;
    return std::nullopt;
  }
  auto judgement = judgeLine(common::PaddedJsonText{line}, state_);
  if (std::holds_alternative<KeepReading>(judgement)) return std::nullopt;
  return judgement;
}

std::string_view OutputLines::endCode() const {
  bool malformed = state_.sawMalformedLine;
  if (!malformed && uncheckedFrom_) {
    // Every line from the first one read past unchecked; the lines judged among them again.
    forEachLine(std::string_view(buffer_->data() + *uncheckedFrom_, start_ - *uncheckedFrom_),
                [&](std::string_view line) {
                  malformed = malformed || isMalformedLine(common::PaddedJsonText{line});
                });
  }
  return malformed ? reason::malformedResponse : reason::noResponse;
}

namespace {

using common::Json;
using Clock = std::chrono::steady_clock;

// A read holds at most this much, so the total is checked close to where it passes the limit:
// an answer that ends more than this before the limit is judged before the limit is passed.
constexpr std::size_t kStdoutReadSize = 65536;
constexpr std::size_t kStderrReadSize = 65536;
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

  // Bytes read into `into`, 0 at end of stream, or absent when nothing could be read now.
  ProbeResult<std::optional<std::size_t>> readSome(int fd, std::span<char> into) {
    ssize_t n = ::read(fd, into.data(), into.size());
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
    // Read straight into the kept output.
    auto room = output_.space(kStdoutReadSize);
    if (room.empty()) return endWith(reason::readFailed);
    auto read = readSome(child_.stdoutFd(), room);
    if (!read) return ProbeResult<Json>(common::fail(read.error()));
    if (!*read) return std::nullopt;
    std::size_t n = **read;
    if (n == 0) return endOfOutput();
    if (auto failure = output_.commit(n)) {
      return ProbeResult<Json>(common::fail(std::move(*failure)));
    }
    while (auto judgement = output_.next()) {
      if (auto ending = follow(std::move(*judgement))) return ending;
    }
    return std::nullopt;
  }

  Ending readStderr() {
    auto read = readSome(child_.stderrFd(), stderrChunk_);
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
  std::vector<char> stderrChunk_ = std::vector<char>(kStderrReadSize);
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
