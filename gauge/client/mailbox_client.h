#pragma once
// The main application's side of the mailbox: it writes request.json, waits for the helper's
// response.json to that request and decodes it. No Qt; links common/ only.
//
// Threads: every member may be called from any thread. `refresh` blocks until an answer,
// the time limit or the stop token (a GUI calls it from a worker thread); `lastAnswer` and
// `requestIfDue` only read or write a file and never wait (the status line uses them).
// Within one client, requests are serialized: never two of its own outstanding.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "common/mailbox/mailbox_timings.h"
#include "common/result.h"
#include "gauge/client/clock.h"
#include "gauge/client/usage_reading.h"

namespace gauge {

/// Why no reading is at hand.
struct ClientFailure {
  enum class Kind {
    helperFailed,       // the helper answered the request with `code` (one of its response codes)
    noAnswer,           // no answer within the time limit: the helper is not running
    notInstalled,       // the installation's own files are gone (or never were): no helper
    mailboxNotPrivate,  // the mailbox or a file in it is not as the helper keeps it: a link,
                        // another user's, writable by others, not a directory or regular file
    requestFailed,      // request.json could not be written into the mailbox
    invalidResponse,    // response.json to our request cannot be read or is not of the format
    noReading,          // lastAnswer only: nothing has been answered yet
    cancelled,          // the caller's stop token was triggered
  };
  Kind kind = Kind::noAnswer;
  std::string code;  // helperFailed only; made safe to show (displayText)

  friend bool operator==(const ClientFailure&, const ClientFailure&) = default;
};

using ReadingResult = common::Result<UsageReading, ClientFailure>;

/// An explicit refresh (the user ran `lumogauge`, pressed refresh, handed over the mailbox)
/// always asks the helper. An automatic one (the status line, a timer) asks only when the
/// last reading is older than kFreshForMs and nothing was asked within that time either.
enum class Refresh { automatic, explicitly };

using mailbox::kAdoptableForMs;
using mailbox::kFreshForMs;
using mailbox::kPendingForMs;

/// The default time `lumogauge` waits for an answer.
inline constexpr std::chrono::seconds kDefaultTimeout{40};

/// The mailbox the installer hands over: "~/.local/share/lumoGauge/claude-refresh".
std::string defaultMailbox();

class MailboxClient {
 public:
  /// `mailbox`: the mailbox directory; `home`: the home directory whose installation serves it
  /// (its agent description lives there). Nothing is touched until a call. `clock` must
  /// outlive the client. The mailbox and its files must belong to `owner`; anything else there
  /// is mailboxNotPrivate for every call below.
  MailboxClient(std::string mailbox, std::string home, const Clock& clock = systemClock(),
                uid_t owner = ::geteuid());

  const std::string& mailbox() const { return mailbox_; }

  /// What response.json holds now, whatever request it answers: the reading, or the failure
  /// the helper answered (helperFailed), noReading when there is no response, notInstalled,
  /// mailboxNotPrivate, invalidResponse. Never waits, never writes.
  ReadingResult lastAnswer() const;

  /// A reading, asking the helper when `kind` says so (see Refresh). When asking: an
  /// unanswered request of someone else's that is young enough is waited for; otherwise a
  /// new request.json (fresh upper-case UUID, requestedAtMs now, mode 0600) is renamed into
  /// the mailbox. Then waits, up to `timeout`, for the response.json naming that request (or
  /// a later request that replaced it), ignoring responses to any other. Blocks.
  /// notInstalled at once without an installation, and as soon as an uninstall removes it
  /// while waiting.
  ReadingResult refresh(Refresh kind, std::chrono::milliseconds timeout = kDefaultTimeout,
                        std::stop_token stop = {});

  /// The status line's step: when an automatic refresh would ask and no request is pending,
  /// writes a new request and returns its identifier without waiting; absent when none was
  /// needed. notInstalled, mailboxNotPrivate or requestFailed on failure.
  common::Result<std::optional<std::string>, ClientFailure> requestIfDue();

  /// How long ago request.json's request was made, when response.json does not answer it.
  std::optional<double> unansweredForMs() const;

  /// True when request.json holds a request that response.json does not answer yet and that
  /// is younger than kPendingForMs.
  bool requestPending() const;

  /// What lastAnswer and unansweredForMs say, from one read of each file.
  struct Glance {
    ReadingResult last;
    std::optional<double> unansweredForMs;
  };

  /// The status line's one look: a Glance, then requestIfDue's step on that same snapshot
  /// (its outcome is not reported). Never waits.
  Glance glance();

 private:
  struct Mailbox;  // a snapshot of request.json and response.json
  Mailbox look() const;
  static ReadingResult lastAnswerIn(const Mailbox& m);
  std::optional<double> unansweredFor(const Mailbox& m) const;
  common::Result<std::optional<std::string>, ClientFailure> requestIfDueIn(const Mailbox& m);
  bool due(const Mailbox& now) const;
  common::Result<std::string, ClientFailure> writeRequest(const Mailbox& m);

  std::string mailbox_;
  std::string home_;
  const Clock& clock_;
  uid_t owner_;
  std::mutex requesting_;  // one request of this client at a time
};

}  // namespace gauge
