#include "helper/probe/exchange.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string_view>

#include "common/json_members.h"
#include "common/search_path.h"
#include "helper/probe/reason_codes.h"

extern char** environ;

namespace courier {

namespace {

using common::Json;
using Clock = std::chrono::steady_clock;
using Failure = ClaudeProbe::Failure;

constexpr std::size_t kReadSize = 65536;
constexpr std::size_t kStdoutLimit = 4194304;
constexpr std::size_t kLineLimit = 1048576;
constexpr std::size_t kStderrLimit = 65536;
constexpr int kLongestPollMs = 100;
constexpr short kPollEvents = POLLIN | POLLHUP;

constexpr std::string_view kInitializeId = "lumo-init";
constexpr std::string_view kUsageId = "lumo-gauge";
constexpr std::array<std::string_view, 1> kResponseMember = {"response"};
constexpr std::array<std::string_view, 18> kRemovedVariables = {
    "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_OAUTH_TOKEN_FILE_DESCRIPTOR",
    "CLAUDE_CODE_API_KEY_FILE_DESCRIPTOR",
    "ANTHROPIC_API_KEY",
    "ANTHROPIC_AUTH_TOKEN",
    "ANTHROPIC_API_KEY_FILE_DESCRIPTOR",
    "ANTHROPIC_AUTH_TOKEN_FILE_DESCRIPTOR",
    "ANTHROPIC_BASE_URL",
    "CLAUDE_CODE_USE_BEDROCK",
    "CLAUDE_CODE_USE_VERTEX",
    "CLAUDE_CODE_USE_FOUNDRY",
    "CLAUDE_CONFIG_DIR",
    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
    "CLAUDECODE",
    "CLAUDE_CODE_ENTRYPOINT",
    "CLAUDE_CODE_SESSION_ID",
    "CLAUDE_CODE_CHILD_SESSION",
    "CLAUDE_PID",
};

// Standard-output bytes split into lines in time linear in the bytes read: the search for a
// line feed resumes where it stopped, and consumed lines are dropped only when more bytes
// arrive (copying at most the unfinished tail, which is shorter than the bytes just read).
class LineBuffer {
 public:
  void append(const char* data, std::size_t size) {
    if (start_ > 0) {
      bytes_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    bytes_.append(data, size);
  }

  /// The next complete line without its line feed; valid until the next append.
  std::optional<std::string_view> next() {
    std::size_t at = bytes_.find('\n', scanned_);
    if (at == std::string::npos) {
      scanned_ = bytes_.size();
      return std::nullopt;
    }
    std::string_view line(bytes_.data() + start_, at - start_);
    start_ = scanned_ = at + 1;
    return line;
  }

  std::string_view unfinished() const { return std::string_view(bytes_).substr(start_); }

 private:
  std::string bytes_;
  std::size_t start_ = 0;    // first byte not yet handed out
  std::size_t scanned_ = 0;  // bytes before this hold no line feed after start_
};

struct ProtocolState {
  bool initialized = false;
  bool sawMalformedLine = false;
};

// The judgement of one line: the usage report, or nothing yet (keep reading).
using Judged = common::Result<std::optional<Json>, Failure>;

Judged keepReading() {
  return std::optional<Json>();
}

Judged judgeInitializeAnswer(bool success, ProtocolState& state, Child& child) {
  if (state.initialized) return keepReading();  // a repeated answer changes nothing
  if (!success) return failWith(reason::kInitializeFailed);
  state.initialized = true;
  auto sent = child.send(kUsageId, "get_usage");
  if (!sent) return common::fail(sent.error());
  return keepReading();
}

Judged judgeUsageAnswer(bool success, const Json& body, const ProtocolState& state) {
  if (!state.initialized) return failWith(reason::kProtocolOrder);
  const Json* usage = common::member(body, "response");
  if (!success || usage == nullptr || !usage->is_object()) return failWith(reason::kUsageFailed);
  return std::optional<Json>(*usage);
}

Judged response(std::string_view line, ProtocolState& state, Child& child) {
  // Most lines are the program's own chatter: checked whole, but nothing of them is built
  // beyond the type, and only a control response is read again for its body.
  auto outline = common::scanJsonObjectString(line, "type");
  if (!outline.object) {
    state.sawMalformedLine = true;
    return keepReading();
  }
  if (outline.value == "control_request") return failWith(reason::kUnexpectedControlRequest);
  if (outline.value != "control_response") return keepReading();
  auto message = common::parseJsonObjectMembers(line, kResponseMember);
  const Json* body = message ? common::member(*message, "response") : nullptr;
  if (body == nullptr || !body->is_object()) return keepReading();
  const Json* id = common::member(*body, "request_id");
  if (id == nullptr || !id->is_string()) return keepReading();
  const Json* subtype = common::member(*body, "subtype");
  bool success = subtype != nullptr && *subtype == "success";
  if (*id == kInitializeId) return judgeInitializeAnswer(success, state, child);
  if (*id == kUsageId) return judgeUsageAnswer(success, *body, state);
  return keepReading();
}

// What one pass of the loop decided: nothing (go on), or the exchange's result.
using Verdict = std::optional<common::Result<Json, Failure>>;

Verdict finished(Failure failure) {
  return common::Result<Json, Failure>(common::fail(failure));
}
Verdict finished(std::string_view code) {
  return finished(Failure{std::string(code)});
}
Verdict finished(Judged judged) {
  if (!judged) return finished(judged.error());
  if (*judged) return common::Result<Json, Failure>(std::move(**judged));
  return std::nullopt;
}

class Conversation {
 public:
  Conversation(Child& child, ProcessControl& control, Clock::time_point deadline)
      : child_(child), control_(control), deadline_(deadline) {}

  common::Result<Json, Failure> run() {
    if (control_.attach(child_.pid())) ::kill(-child_.pid(), SIGTERM);
    if (control_.cancelled()) return failWith(reason::kCancelled);
    auto sent = child_.send(kInitializeId, "initialize");
    if (!sent) return common::fail(sent.error());
    for (;;) {
      if (control_.cancelled()) return failWith(reason::kCancelled);
      if (auto verdict = pass()) return std::move(*verdict);
    }
  }

 private:
  Verdict pass() {
    auto remaining = std::chrono::duration<double, std::milli>(deadline_ - Clock::now()).count();
    if (remaining <= 0) return finished(reason::kTimeout);
    int waitMs = static_cast<int>(std::min<double>(std::ceil(remaining), kLongestPollMs));
    pollfd fds[2] = {{child_.stdoutFd(), kPollEvents, 0},
                     {stderrOpen_ ? child_.stderrFd() : -1, kPollEvents, 0}};
    if (::poll(fds, 2, waitMs) < 0) {
      // An interrupted wait only leads to the cancellation check.
      return errno == EINTR ? std::nullopt : finished(reason::kReadFailed);
    }
    if (fds[0].revents != 0) {
      if (auto verdict = readStdout()) return verdict;
    }
    if (fds[1].revents != 0) return readStderr();
    return std::nullopt;
  }

  // Bytes read into chunk_, 0 at end of stream, or absent when nothing could be read now.
  common::Result<std::optional<std::size_t>, Failure> readSome(int fd) {
    ssize_t n = ::read(fd, chunk_.data(), chunk_.size());
    if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
    if (errno == EAGAIN || errno == EINTR) return std::optional<std::size_t>();
    return failWith(reason::kReadFailed);
  }

  Verdict readStdout() {
    auto read = readSome(child_.stdoutFd());
    if (!read) return finished(read.error());
    if (!*read) return std::nullopt;
    std::size_t n = **read;
    if (n == 0) return endOfOutput();
    stdoutTotal_ += n;
    if (stdoutTotal_ > kStdoutLimit) return finished(reason::kStdoutLimit);
    lines_.append(chunk_.data(), n);
    while (auto line = lines_.next()) {
      if (line->size() > kLineLimit) return finished(reason::kStdoutLineLimit);
      if (auto verdict = finished(response(*line, state_, child_))) return verdict;
    }
    if (lines_.unfinished().size() > kLineLimit) return finished(reason::kStdoutLineLimit);
    return std::nullopt;
  }

  Verdict readStderr() {
    auto read = readSome(child_.stderrFd());
    if (!read) return finished(read.error());
    if (!*read) return std::nullopt;
    if (**read == 0) {
      stderrOpen_ = false;
      return std::nullopt;
    }
    stderrTotal_ += **read;  // counted, never kept
    if (stderrTotal_ > kStderrLimit) return finished(reason::kStderrLimit);
    return std::nullopt;
  }

  Verdict endOfOutput() {
    if (!lines_.unfinished().empty()) {
      if (auto verdict = finished(response(lines_.unfinished(), state_, child_))) return verdict;
    }
    return finished(state_.sawMalformedLine ? reason::kMalformedResponse : reason::kNoResponse);
  }

  Child& child_;
  ProcessControl& control_;
  const Clock::time_point deadline_;
  std::vector<char> chunk_ = std::vector<char>(kReadSize);
  LineBuffer lines_;
  ProtocolState state_;
  std::size_t stdoutTotal_ = 0;
  std::size_t stderrTotal_ = 0;
  bool stderrOpen_ = true;
};

}  // namespace

const std::vector<std::string>& processArguments() {
  static const std::vector<std::string> arguments = {
      "--print",
      "--safe-mode",
      "--no-session-persistence",
      "--strict-mcp-config",
      "--mcp-config",
      R"({"mcpServers":{}})",
      "--tools",
      "",
      "--output-format",
      "stream-json",
      "--input-format",
      "stream-json",
      "--verbose",
      "--settings",
      processSettings(),
  };
  return arguments;
}

const std::string& processSettings() {
  static const std::string settings = [] {
    Json env = Json::object();
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"}) {
      env[name] = "";
    }
    return common::dumpJson(Json{{"env", env}}).value_or("");
  }();
  return settings;
}

Child::Environment currentEnvironment() {
  Child::Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // The first of duplicate entries wins, as getenv reads it.
    environment.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return environment;
}

Child::Environment childEnvironment(Child::Environment inherited,
                                    const std::optional<std::string>& profileDirectory) {
  for (auto name : kRemovedVariables) inherited.erase(std::string(name));
  if (profileDirectory) inherited["CLAUDE_CONFIG_DIR"] = *profileDirectory;
  std::string& path = inherited["PATH"];
  path = common::searchPathAfter(path);
  return inherited;
}

common::Result<Json, Failure> exchange(const std::string& binary,
                                       const std::optional<std::string>& profileDirectory,
                                       double timeout, ProcessControl& control) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeout));
  auto child = Child::spawn(binary, childEnvironment(currentEnvironment(), profileDirectory));
  if (!child) return common::fail(child.error());
  auto result = Conversation(**child, control, deadline).run();
  (*child)->stop();
  control.detach();
  return result;
}

}  // namespace courier
