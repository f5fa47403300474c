#include <memory>
#include <mutex>
#include <utility>

#include "common/paths.h"
#include "gauge/app/reading_source.h"

namespace gauge {
namespace {

class MailboxReadingSource : public ReadingSource {
 public:
  explicit MailboxReadingSource(std::string home) : home_(std::move(home)) {}

  ReadingResult lastAnswer(const std::string& mailbox) override {
    return client(mailbox)->lastAnswer();
  }

  ReadingResult refresh(const std::string& mailbox, Refresh kind, std::stop_token stop) override {
    return client(mailbox)->refresh(kind, kDefaultTimeout, std::move(stop));
  }

 private:
  // The client of the mailbox last asked about: it serializes its own requests and
  // remembers what it asked. Another mailbox replaces it; a request still running on the old
  // one keeps that client alive until it ends.
  std::shared_ptr<MailboxClient> client(const std::string& mailbox) {
    std::lock_guard lock(mutex_);
    if (!client_ || client_->mailbox() != common::standardizePath(mailbox)) {
      client_ = std::make_shared<MailboxClient>(mailbox, home_);
    }
    return client_;
  }

  const std::string home_;
  std::mutex mutex_;
  std::shared_ptr<MailboxClient> client_;
};

}  // namespace

std::unique_ptr<ReadingSource> makeMailboxReadingSource(std::string home) {
  return std::make_unique<MailboxReadingSource>(std::move(home));
}

}  // namespace gauge
