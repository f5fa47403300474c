/*
 * Asks for a usage reading by replacing request.json in the mailbox directory and takes the
 * outcome from response.json, matching the two by requestId. Each decision starts from look(),
 * which parses both files into one snapshot; due() then judges by that snapshot and the clock
 * whether to ask. The state between calls lives in the files, so a second client on the same
 * directory sees the same pending request. refresh() and requestIfDue() hold one mutex from the
 * look to the write, so two threads of one client cannot both find a request due.
 */
#include "gauge/client/mailbox_client.h"

#include <sys/stat.h>

#include <utility>

#include "common/atomic_replacement.h"
#include "common/installation/installation_layout.h"
#include "common/json_number.h"
#include "common/paths.h"
#include "common/regular_file.h"
#include "common/uuid.h"
#include "gauge/client/directory_watch.h"

namespace gauge {

namespace {

using common::Json;
using Kind = ClientFailure::Kind;

// request.json is ours and small; response.json carries a probe output of up to 256 KiB.
constexpr std::size_t kRequestLimit = 65536;
// 1 << 20 is 1,048,576 bytes, four times the 262,144 of such an output, which leaves room for
// escapes and the surrounding fields.
constexpr std::size_t kResponseLimit = 1 << 20;

common::Unexpected<ClientFailure> failWith(Kind kind, std::string code = {}) {
  return common::fail(ClientFailure{kind, std::move(code)});
}

// The hexadecimal digits of a UUID may come in either case, so an identifier echoed in lower case
// still matches the upper-case one sent.
bool sameId(std::string_view a, std::string_view b) {
  return common::lowercased(a) == common::lowercased(b);
}

// absent and unreadable stay apart because lastAnswer() reports the first as noReading and the
// second as invalidResponse.
enum class FileState { absent, unreadable, read };

struct FileRead {
  FileState state = FileState::absent;
  std::string bytes;
};

FileRead readMailboxFile(const std::string& path, std::size_t limit) {
  auto bytes = common::readRegularFile(path, limit);
  if (bytes) return {FileState::read, std::move(*bytes)};
  return {bytes.error().absent() ? FileState::absent : FileState::unreadable, {}};
}

// {"succeeded":false,"errorCode":"timeout"} becomes helperFailed with code "timeout"; the same
// object without a string errorCode, or with a `succeeded` that is not a boolean, becomes
// invalidResponse. The requestId is not checked here: callers that wait for a particular answer
// test answers() first.
ReadingResult decodeResponse(const Json& response) {
  const Json* succeeded = common::member(response, "succeeded");
  if (succeeded == nullptr || !succeeded->is_boolean()) return failWith(Kind::invalidResponse);
  if (succeeded->get<bool>()) {
    const Json* result = common::member(response, "result");
    auto reading = result ? UsageReading::decode(*result) : std::nullopt;
    if (!reading) return failWith(Kind::invalidResponse);
    return std::move(*reading);
  }
  const Json* code = common::member(response, "errorCode");
  if (code == nullptr || !code->is_string()) return failWith(Kind::invalidResponse);
  return failWith(Kind::helperFailed, code->get<std::string>());
}

}  // namespace

std::string defaultMailbox() {
  return common::joinPath(common::homeDirectory(), installation::kMailboxRelativePath);
}

// requestId and requestedAtMs are set together, and responseId only when response holds an object.
// So once answers() is true, `*m.response` may be dereferenced without another test.
struct MailboxClient::Mailbox {
  bool exists = false;
  std::optional<std::string> requestId;  // request.json, when it names one
  double requestedAtMs = 0;
  FileState responseState = FileState::absent;
  std::optional<Json> response;  // response.json, when it is a JSON object
  std::optional<std::string> responseId;

  bool answers(std::string_view id) const { return responseId && sameId(*responseId, id); }
};

MailboxClient::MailboxClient(std::string mailbox, const Clock& clock)
    : mailbox_(common::standardizePath(mailbox)), clock_(clock) {}

// The request is read before the response, so an answer that arrives between the two reads is
// still seen against its own request.
MailboxClient::Mailbox MailboxClient::look() const {
  Mailbox m;
  struct stat info {};
  m.exists = ::stat(mailbox_.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!m.exists) return m;

  FileRead request = readMailboxFile(common::joinPath(mailbox_, installation::mailboxFile::request),
                                     kRequestLimit);
  if (auto object = request.state == FileState::read ? common::parseJsonObject(request.bytes)
                                                     : std::nullopt) {
    const Json* id = common::member(*object, "requestId");
    auto at = common::jsonNumber(common::member(*object, "requestedAtMs"));
    // A request without a valid UUID or a numeric time counts as no request, so nobody waits for
    // an answer to it.
    if (id && id->is_string() && common::isUuid(id->get_ref<const std::string&>()) && at) {
      m.requestId = id->get<std::string>();
      m.requestedAtMs = *at;
    }
  }

  FileRead response = readMailboxFile(
      common::joinPath(mailbox_, installation::mailboxFile::response), kResponseLimit);
  m.responseState = response.state;
  if (response.state == FileState::read) {
    m.response = common::parseJsonObject(response.bytes);
    const Json* id = m.response ? common::member(*m.response, "requestId") : nullptr;
    if (id && id->is_string()) m.responseId = id->get<std::string>();
  }
  return m;
}

std::optional<double> MailboxClient::unansweredForMs() const {
  Mailbox m = look();
  if (!m.requestId || m.answers(*m.requestId)) return std::nullopt;
  return clock_.nowMs() - m.requestedAtMs;
}

bool MailboxClient::requestPending() const {
  auto age = unansweredForMs();
  return age && *age < kPendingForMs;
}

// An unanswered request 70 s old holds back a new one (70,000 < 90,000); at 90 s it no longer
// does, and the age of the last reading decides: 40 s is recent, exactly 60 s is not. A time ahead
// of the clock is never recent.
bool MailboxClient::due(const Mailbox& m) const {
  const double now = clock_.nowMs();
  auto recent = [&](double at) { return now - at >= 0 && now - at < kFreshForMs; };
  if (m.requestId) {
    if (!m.answers(*m.requestId) && now - m.requestedAtMs < kPendingForMs) return false;
    // Asked within the minute, and answered: a failure is not asked again at once either.
    if (recent(m.requestedAtMs)) return false;
  }
  if (m.response) {
    auto answer = decodeResponse(*m.response);
    if (answer && recent(answer->completedAtMs)) return false;
  }
  return true;
}

ReadingResult MailboxClient::lastAnswer() const {
  Mailbox m = look();
  if (!m.exists) return failWith(Kind::mailboxMissing);
  if (m.responseState == FileState::absent) return failWith(Kind::noReading);
  if (!m.response || !m.responseId) return failWith(Kind::invalidResponse);
  return decodeResponse(*m.response);
}

// Callers hold requesting_ already; locking it again here would deadlock, as std::mutex is not
// recursive.
common::Result<std::string, ClientFailure> MailboxClient::writeRequest() {
  std::string id = common::newUuid();
  Json request = {{"schemaVersion", 1}, {"requestId", id}, {"requestedAtMs", clock_.nowMs()}};
  // Only ASCII and a finite number: dumping cannot fail.
  const std::string text = common::dumpJson(request).value_or(std::string());
  if (!common::replaceFile(common::joinPath(mailbox_, installation::mailboxFile::request), text)) {
    return failWith(Kind::requestFailed);
  }
  return id;
}

// Three outcomes: a failure, success with an empty optional (nothing was due), or success with the
// identifier just written.
common::Result<std::optional<std::string>, ClientFailure> MailboxClient::requestIfDue() {
  std::lock_guard lock(requesting_);
  Mailbox m = look();
  if (!m.exists) return failWith(Kind::mailboxMissing);
  if (!due(m)) return std::optional<std::string>();
  auto id = writeRequest();
  if (!id) return common::fail(id.error());
  return std::optional<std::string>(std::move(*id));
}

ReadingResult MailboxClient::refresh(Refresh kind, std::chrono::milliseconds timeout,
                                     std::stop_token stop) {
  std::lock_guard lock(requesting_);
  // The steady clock keeps the time limit independent of changes to the system time and of an
  // injected clock that stands still.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Mailbox m = look();
  if (!m.exists) return failWith(Kind::mailboxMissing);

  const double now = clock_.nowMs();
  const bool pending =
      m.requestId && !m.answers(*m.requestId) && now - m.requestedAtMs < kPendingForMs;
  if (kind == Refresh::automatic && !pending && !due(m)) {
    // due() can also hold back because of a recent reading in a response that has no requestId;
    // that one is not passed on as an answer.
    if (!m.response || !m.responseId) return failWith(Kind::invalidResponse);
    return decodeResponse(*m.response);
  }

  // Watching starts before the request is written, so its answer cannot slip by unseen.
  DirectoryWatch watch(mailbox_);
  std::string awaited;
  double awaitedAtMs = 0;
  // A pending request 45 s old is waited for by an automatic refresh but replaced by an explicit
  // one, since 45,000 is not below 30,000; at 20 s both wait for it.
  if (pending && (kind == Refresh::automatic || now - m.requestedAtMs < kAdoptableForMs)) {
    awaited = *m.requestId;
    awaitedAtMs = m.requestedAtMs;
  } else {
    auto id = writeRequest();
    if (!id) return common::fail(id.error());
    awaited = std::move(*id);
    awaitedAtMs = now;
  }

  while (true) {
    // Looking before the first wait catches an answer that came after the earlier snapshot but
    // before the watch began.
    m = look();
    if (m.answers(awaited)) return decodeResponse(*m.response);
    // Another client replaced our request: the helper now answers that one instead.
    if (m.requestId && !sameId(*m.requestId, awaited) && m.requestedAtMs >= awaitedAtMs) {
      awaited = *m.requestId;
      awaitedAtMs = m.requestedAtMs;
      // The newer request may be answered in this very snapshot; its event may already be
      // consumed, so waiting first could last until the deadline.
      if (m.answers(awaited)) return decodeResponse(*m.response);
    }
    switch (watch.wait(deadline, stop)) {
      case DirectoryWatch::Wake::changed:
        break;
      case DirectoryWatch::Wake::stopped:
        return failWith(Kind::cancelled);
      case DirectoryWatch::Wake::timedOut:
        // A last look, for an answer that landed just as the deadline passed.
        m = look();
        if (m.answers(awaited)) return decodeResponse(*m.response);
        return failWith(Kind::noAnswer);
    }
  }
}

}  // namespace gauge
