/*
 * Passes each request to the client of its mailbox, which is created on first use and kept as long
 * as the source.
 */
#include <map>
#include <mutex>

#include "gauge/app/reading_source.h"

namespace gauge {
namespace {

class MailboxReadingSource : public ReadingSource {
 public:
  ReadingResult lastAnswer(const std::string& mailbox) override {
    return client(mailbox).lastAnswer();
  }

  ReadingResult refresh(const std::string& mailbox, Refresh kind, std::stop_token stop) override {
    return client(mailbox).refresh(kind, kDefaultTimeout, std::move(stop));
  }

 private:
  // Kept per mailbox: a client serializes its own requests and remembers what it asked.
  MailboxClient& client(const std::string& mailbox) {
    // Held for the lookup only, so a blocking refresh does not hold up other callers here. The
    // reference outlives the lock because entries are never removed and later insertions leave
    // existing clients in place.
    std::lock_guard lock(mutex_);
    auto& slot = clients_[mailbox];
    if (!slot) slot = std::make_unique<MailboxClient>(mailbox);
    return *slot;
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<MailboxClient>> clients_;
};

}  // namespace

std::unique_ptr<ReadingSource> makeMailboxReadingSource() {
  return std::make_unique<MailboxReadingSource>();
}

}  // namespace gauge
