#pragma once
// Where the application's readings come from: the mailbox client behind one interface, so that
// the model runs over a fake in tests. No Qt here.

#include <memory>
#include <stop_token>
#include <string>

#include "gauge/client/mailbox_client.h"

namespace gauge {

class ReadingSource {
 public:
  virtual ~ReadingSource() = default;

  /// What `mailbox` holds now (MailboxClient::lastAnswer). Never waits for the helper, but
  /// blocks on the file system: call from a worker thread.
  virtual ReadingResult lastAnswer(const std::string& mailbox) = 0;

  /// A reading of `mailbox` (MailboxClient::refresh with its default time limit). Blocks:
  /// call from a worker thread; ends with `cancelled` soon after `stop` is requested.
  virtual ReadingResult refresh(const std::string& mailbox, Refresh kind, std::stop_token stop) = 0;
};

/// The real source: the MailboxClient of the mailbox last asked about, on the system clock,
/// served by the installation below `home`. Thread-safe.
std::unique_ptr<ReadingSource> makeMailboxReadingSource(std::string home);

}  // namespace gauge
