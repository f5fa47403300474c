#include "gauge/app/tests/fakes.h"

#include <fcntl.h>

#include <QSignalSpy>

#include "common/regular_file.h"
#include "common/unique_fd.h"

namespace gaugetest {

common::Json usageDocument(double ageMs, const std::string& email) {
  const double completed = kNowMs - ageMs;
  common::Json account = {{"accountUuid", "5b0c1b8e-6f4e-4a59-9d3a-2f1d7c0e9a41"},
                          {"organizationType", "claude_max"}};
  // An empty address leaves the key out of the document instead of storing an empty string.
  if (!email.empty()) account["emailAddress"] = email;
  return {
      {"schemaVersion", 1},
      {"source", "official_cli"},
      {"completedAtMs", completed},
      {"oauthAccount", account},
      {"cachedUsageUtilization",
       {{"accountUuid", account["accountUuid"]},
        {"fetchedAtMs", completed - 200},
        {"utilization",
         {{"five_hour", {{"utilization", 37.5}, {"resets_at", "2026-03-01T08:15:30.123Z"}}},
          {"seven_day", {{"utilization", 12.0}, {"resets_at", "2026-03-05T00:00:00Z"}}},
          {"limits",
           {{{"kind", "session"}, {"percent", 37.5}, {"resets_at", "2026-03-01T08:15:30.123Z"}},
            {{"kind", "weekly_all"}, {"percent", 12.0}, {"resets_at", "2026-03-05T00:00:00Z"}},
            {{"kind", "weekly_scoped"},
             {"percent", 84.25},
             {"resets_at", "2026-03-05T02:00:00+02:00"},
             {"scope", {{"model", {{"display_name", "Opus"}, {"id", "claude-opus"}}}}}}}}}}}},
  };
}

gauge::UsageReading reading(double ageMs) {
  return gauge::UsageReading::decode(usageDocument(ageMs)).value();
}

// Starts from the full reading to keep its account and times. The limits are cleared as well,
// since those without a matching window would otherwise be displayed beside the single meter.
gauge::UsageReading fiveHourReading(double percent, double resetInMs) {
  gauge::UsageReading single = reading(0);
  single.limits.clear();
  single.windows = {gauge::Meter{.kind = gauge::MeterKind::fiveHour,
                                 .percent = percent,
                                 .resetsAt = "fixed",
                                 .resetsAtMs = kNowMs + resetInMs}};
  return single;
}

ReadingResult failure(ClientFailure::Kind kind, std::string code) {
  return common::fail(ClientFailure{kind, std::move(code)});
}

ReadingResult FakeSource::lastAnswer(const std::string& mailbox) {
  blockOnFifo();
  std::lock_guard lock(mutex_);
  lastAsked_.push_back(mailbox);
  auto responder = responders_.find(mailbox);
  return responder == responders_.end() ? last_ : responder->second.lastAnswer;
}

ReadingResult FakeSource::refresh(const std::string& mailbox, Refresh kind, std::stop_token stop) {
  blockOnFifo();
  std::unique_lock lock(mutex_);
  calls_.push_back({mailbox, kind});
  auto found = responders_.find(mailbox);
  if (found == responders_.end()) {
    released_.wait(lock, stop, [this] { return !held_; });
    if (stop.stop_requested()) {
      stopped_.push_back(mailbox);
      return failure(ClientFailure::Kind::cancelled);
    }
    if (script_.empty()) return failure(ClientFailure::Kind::noAnswer);
    ReadingResult next = script_.front();
    script_.pop_front();
    return next;
  }
  Responder& responder = found->second;
  if (responder.hearsStop) {
    released_.wait(lock, stop, [&] { return !responder.held; });
    if (stop.stop_requested()) {
      stopped_.push_back(mailbox);
      return failure(ClientFailure::Kind::cancelled);
    }
  } else {
    released_.wait(lock, [&] { return !responder.held; });
  }
  if (responder.answers.empty()) return failure(ClientFailure::Kind::noAnswer);
  ReadingResult next = responder.answers.front();
  responder.answers.pop_front();
  return next;
}

void FakeSource::respondFor(const std::string& mailbox, Responder responder) {
  std::lock_guard lock(mutex_);
  responders_.insert_or_assign(mailbox, std::move(responder));
}

void FakeSource::releaseFor(const std::string& mailbox) {
  {
    std::lock_guard lock(mutex_);
    responders_.at(mailbox).held = false;
  }
  released_.notify_all();
}

void FakeSource::blockEveryAccessOn(std::string path) {
  std::lock_guard lock(mutex_);
  fifo_ = std::move(path);
}

void FakeSource::blockOnFifo() {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = fifo_;
  }
  if (path.empty()) return;
  // Blocks in open until a writer comes, then in read until it has gone.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd) (void)common::readBounded(fd.get(), 16);
}

bool FakeSource::releaseBlocked() {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = fifo_;
  }
  // A non-blocking writer's open succeeds only while a reader has the FIFO open; its close
  // ends every reader's read.
  common::UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  return writer.valid();
}

std::vector<std::string> FakeSource::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void FakeSource::setLastAnswer(ReadingResult answer) {
  std::lock_guard lock(mutex_);
  last_ = std::move(answer);
}

void FakeSource::script(ReadingResult answer) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(answer));
}

void FakeSource::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeSource::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

// Hands out a copy, because the worker may append another call as soon as the lock is gone.
std::vector<FakeSource::Call> FakeSource::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeSource::lastAnswerMailboxes() const {
  std::lock_guard lock(mutex_);
  return lastAsked_;
}

ModelFixture::ModelFixture() = default;

std::unique_ptr<gauge::GaugeModel> ModelFixture::makeModel(gauge::Language language) {
  gauge::GaugeModel::Services services{source, installer, [] { return kNowMs; }, defaultMailbox(),
                                       language};
  return std::make_unique<gauge::GaugeModel>(
      gauge::GaugeSettings(QString::fromStdString(settingsFile())), std::move(services));
}

// The spy sees only signals emitted after this call, so call it before the event loop gets another
// chance to run. Returns false when the time runs out.
bool ModelFixture::waitForReading(gauge::GaugeModel& model) {
  QSignalSpy finished(&model, &gauge::GaugeModel::readingFinished);
  // Generous: the worker thread only has to post one event.
  return finished.wait(10000);
}

bool ModelFixture::startAndLook(gauge::GaugeModel& model) {
  QSignalSpy finished(&model, &gauge::GaugeModel::readingFinished);
  model.start();
  return finished.wait(10000);
}

}  // namespace gaugetest
