#include "gauge/client/mailbox_client.h"

#include <utility>

#include "common/installation/installation_layout.h"
#include "common/installation/installed_files.h"
#include "common/mailbox/mailbox_documents.h"
#include "common/paths.h"
#include "common/uuid.h"
#include "gauge/client/checked_mailbox.h"
#include "gauge/client/directory_watch.h"
#include "gauge/client/display_text.h"

namespace gauge {

namespace {

using FailureKind = ClientFailure::Kind;

// request.json is ours and small; response.json carries a probe output of up to 256 KiB.
constexpr std::size_t kRequestLimit = 65536;
// 1 << 20 is 1,048,576 bytes, four times the 262,144 of such an output, which leaves room for
// escapes and the surrounding fields.
constexpr std::size_t kResponseLimit = 1 << 20;

common::Unexpected<ClientFailure> failWith(FailureKind kind, std::string code = {}) {
  return common::fail(ClientFailure{kind, std::move(code)});
}

// The hexadecimal digits of a UUID may come in either case, so an identifier echoed in lower case
// still matches the upper-case one sent.
bool sameId(std::string_view a, std::string_view b) {
  return common::lowercased(a) == common::lowercased(b);
}

using FileState = CheckedMailbox::FileState;

ReadingResult readingOf(const mailbox::Response& response) {
  if (!response.succeeded) return failWith(FailureKind::invalidResponse);
  if (*response.succeeded) {
    auto reading = response.result ? UsageReading::decode(*response.result) : std::nullopt;
    if (!reading) return failWith(FailureKind::invalidResponse);
    return std::move(*reading);
  }
  if (!response.errorCode) return failWith(FailureKind::invalidResponse);
  return failWith(FailureKind::helperFailed, displayText(*response.errorCode));
}

}  // namespace

std::string defaultMailbox() {
  return common::joinPath(common::homeDirectory(), installation::kMailboxRelativePath);
}

struct MailboxClient::Mailbox {
  std::optional<CheckedMailbox> directory;  // absent when refused
  std::optional<FailureKind> refusal;       // notInstalled or mailboxNotPrivate
  std::optional<std::string> requestId;     // request.json, when it is a request
  double requestedAtMs = 0;
  FileState responseState = FileState::absent;
  std::optional<mailbox::Response> response;  // response.json, when it names its request

  bool answers(std::string_view id) const { return response && sameId(response->requestId, id); }
};

MailboxClient::MailboxClient(std::string mailbox, std::string home, const Clock& clock, uid_t owner)
    : mailbox_(common::standardizePath(mailbox)),
      home_(std::move(home)),
      clock_(clock),
      owner_(owner) {}

MailboxClient::Mailbox MailboxClient::look() const {
  Mailbox m;
  auto directory = CheckedMailbox::open(mailbox_, owner_);
  if (!directory) {
    m.refusal = directory.error() == CheckedMailbox::Refusal::missing
                    ? FailureKind::notInstalled
                    : FailureKind::mailboxNotPrivate;
    return m;
  }
  // An uninstall keeps the mailbox and its last answer: that answer is no helper's any more.
  if (!installation::installedFilesPresent(home_, mailbox_)) {
    m.refusal = FailureKind::notInstalled;
    return m;
  }

  CheckedMailbox::File request = directory->read(mailbox::file::request, kRequestLimit);
  if (auto decoded =
          request.state == FileState::read ? mailbox::decodeRequest(request.bytes) : std::nullopt) {
    m.requestId = std::move(decoded->id);
    m.requestedAtMs = decoded->requestedAtMs;
  }

  CheckedMailbox::File response = directory->read(mailbox::file::response, kResponseLimit);
  m.responseState = response.state;
  if (response.state == FileState::read) m.response = mailbox::decodeResponse(response.bytes);

  // Nothing is taken from a mailbox whose files another user could have put there.
  if (request.state == FileState::refused || response.state == FileState::refused) {
    m.refusal = FailureKind::mailboxNotPrivate;
    m.requestId.reset();
    m.response.reset();
    return m;
  }
  m.directory = std::move(*directory);
  return m;
}

std::optional<double> MailboxClient::unansweredForMs() const {
  return unansweredFor(look());
}

std::optional<double> MailboxClient::unansweredFor(const Mailbox& m) const {
  if (!m.requestId || m.answers(*m.requestId)) return std::nullopt;
  return clock_.nowMs() - m.requestedAtMs;
}

bool MailboxClient::requestPending() const {
  auto age = unansweredForMs();
  return age && *age < kPendingForMs;
}

bool MailboxClient::due(const Mailbox& m) const {
  const double now = clock_.nowMs();
  auto recent = [&](double at) { return now - at >= 0 && now - at < kFreshForMs; };
  if (m.requestId) {
    if (!m.answers(*m.requestId) && now - m.requestedAtMs < kPendingForMs) return false;
    // Asked within the minute, and answered: a failure is not asked again at once either.
    if (recent(m.requestedAtMs)) return false;
  }
  if (m.response) {
    auto answer = readingOf(*m.response);
    if (answer && recent(answer->completedAtMs)) return false;
  }
  return true;
}

ReadingResult MailboxClient::lastAnswer() const {
  return lastAnswerIn(look());
}

ReadingResult MailboxClient::lastAnswerIn(const Mailbox& m) {
  if (m.refusal) return failWith(*m.refusal);
  if (m.responseState == FileState::absent) return failWith(FailureKind::noReading);
  if (!m.response) return failWith(FailureKind::invalidResponse);
  return readingOf(*m.response);
}

common::Result<std::string, ClientFailure> MailboxClient::writeRequest(const Mailbox& m) {
  std::string id = common::newUuid();
  // Only ASCII and a number, no account: encoding cannot fail.
  const std::string text =
      mailbox::encodeRequest({.id = id, .requestedAtMs = clock_.nowMs()}).value_or(std::string());
  if (!m.directory || !m.directory->replace(mailbox::file::request, text)) {
    return failWith(FailureKind::requestFailed);
  }
  return id;
}

common::Result<std::optional<std::string>, ClientFailure> MailboxClient::requestIfDue() {
  std::lock_guard lock(requesting_);
  return requestIfDueIn(look());
}

MailboxClient::Glance MailboxClient::glance() {
  std::lock_guard lock(requesting_);
  const Mailbox m = look();
  Glance seen{lastAnswerIn(m), unansweredFor(m)};
  (void)requestIfDueIn(m);  // what is shown is what was there, asked or not
  return seen;
}

common::Result<std::optional<std::string>, ClientFailure> MailboxClient::requestIfDueIn(
    const Mailbox& m) {
  if (m.refusal) return failWith(*m.refusal);
  if (!due(m)) return std::optional<std::string>();
  auto id = writeRequest(m);
  if (!id) return common::fail(id.error());
  return std::optional<std::string>(std::move(*id));
}

ReadingResult MailboxClient::refresh(Refresh kind, std::chrono::milliseconds timeout,
                                     std::stop_token stop) {
  std::lock_guard lock(requesting_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Mailbox m = look();
  if (m.refusal) return failWith(*m.refusal);

  const double now = clock_.nowMs();
  const bool pending =
      m.requestId && !m.answers(*m.requestId) && now - m.requestedAtMs < kPendingForMs;
  if (kind == Refresh::automatic && !pending && !due(m)) {
    if (!m.response) return failWith(FailureKind::invalidResponse);
    return readingOf(*m.response);
  }

  // Watching starts before the request is written, so its answer cannot slip by unseen.
  DirectoryWatch watch(mailbox_);
  std::string awaited;
  double awaitedAtMs = 0;
  if (pending && (kind == Refresh::automatic || now - m.requestedAtMs < kAdoptableForMs)) {
    awaited = *m.requestId;
    awaitedAtMs = m.requestedAtMs;
  } else {
    auto id = writeRequest(m);
    if (!id) return common::fail(id.error());
    awaited = std::move(*id);
    awaitedAtMs = now;
  }

  while (true) {
    m = look();
    // Uninstalled meanwhile (the manifest's removal wakes the watch): no answer will come.
    if (m.refusal) return failWith(*m.refusal);
    if (m.answers(awaited)) return readingOf(*m.response);
    // Another client replaced our request: the helper now answers that one instead.
    if (m.requestId && !sameId(*m.requestId, awaited) && m.requestedAtMs >= awaitedAtMs) {
      awaited = *m.requestId;
      awaitedAtMs = m.requestedAtMs;
      if (m.answers(awaited)) return readingOf(*m.response);
    }
    switch (watch.wait(deadline, stop)) {
      case DirectoryWatch::Wake::changed:
        break;
      case DirectoryWatch::Wake::stopped:
        return failWith(FailureKind::cancelled);
      case DirectoryWatch::Wake::timedOut:
        m = look();
        if (m.refusal) return failWith(*m.refusal);
        if (m.answers(awaited)) return readingOf(*m.response);
        return failWith(FailureKind::noAnswer);
    }
  }
}

}  // namespace gauge
