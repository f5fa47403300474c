#pragma once
// The model's outside world in tests: a reading source answering from a script, an installer
// that records its launches, a fixed clock, and usage documents as the helper writes them.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gauge/app/gauge_model.h"
#include "tests/support/test_support.h"

namespace gaugetest {

using gauge::ClientFailure;
using gauge::ReadingResult;
using gauge::Refresh;

/// 2026-03-01T06:02:00Z: the fixed "now" of every model test.
inline constexpr double kNowMs = 1772344920000.0;
inline constexpr double kMinuteMs = 60'000;
inline constexpr double kHourMs = 60 * kMinuteMs;

/// The usage document the helper writes for the fake official program's report: 5 hours at
/// 37.5 %, 7 days at 12 %, and the limits that repeat them plus a scoped Opus limit; read
/// `ageMs` before kNowMs.
common::Json usageDocument(double ageMs, const std::string& email = "sample.user@example.com");
/// That document as a decoded reading.
gauge::UsageReading reading(double ageMs);
/// A reading with a single 5-hour window at `percent`, resetting `resetInMs` after kNowMs.
gauge::UsageReading fiveHourReading(double percent, double resetInMs);

ReadingResult failure(ClientFailure::Kind kind, std::string code = {});
inline ReadingResult helperFailure(std::string code) {
  return failure(ClientFailure::Kind::helperFailed, std::move(code));
}

/// One mailbox's scripted helper: what the mailbox holds, and what its requests get.
struct Responder {
  ReadingResult lastAnswer = failure(ClientFailure::Kind::noReading);
  std::deque<ReadingResult> answers;  // in order; a noAnswer failure when none is left
  bool held = false;                  // a request waits for releaseFor(mailbox)...
  bool hearsStop = true;              // ...or its stop token; false: the answer comes anyway
};

class FakeSource : public gauge::ReadingSource {
 public:
  /// The mailbox's responder's, else the one set by setLastAnswer.
  ReadingResult lastAnswer(const std::string& mailbox) override;
  /// The mailbox's responder answers, if it has one. Otherwise the next scripted result (a
  /// noAnswer failure when none is left); while held, waits for release() or the stop token
  /// (then `cancelled`).
  ReadingResult refresh(const std::string& mailbox, Refresh kind, std::stop_token stop) override;

  void setLastAnswer(ReadingResult answer);
  void script(ReadingResult answer);
  void hold();
  void release();
  void respondFor(const std::string& mailbox, Responder responder);
  void releaseFor(const std::string& mailbox);
  /// From here on, every look and request first blocks on the FIFO at `path`, as a file
  /// system that stalls does: opened for reading and read to its end, it returns only once a
  /// writer has opened and closed it (releaseBlocked).
  void blockEveryAccessOn(std::string path);
  /// Lets every access blocked on the FIFO now go on; false when none was.
  bool releaseBlocked();
  /// The mailboxes whose requests ended through their stop token, in order.
  std::vector<std::string> stopped() const;

  struct Call {
    std::string mailbox;
    Refresh kind;
  };
  std::vector<Call> calls() const;
  /// The mailboxes lastAnswer was asked about, in order.
  std::vector<std::string> lastAnswerMailboxes() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any released_;
  ReadingResult last_ = failure(ClientFailure::Kind::noReading);
  std::deque<ReadingResult> script_;
  std::vector<Call> calls_;
  std::vector<std::string> lastAsked_;
  std::vector<std::string> stopped_;
  std::map<std::string, Responder> responders_;
  std::string fifo_;
  bool held_ = false;

  void blockOnFifo();
};

class FakeInstaller : public gauge::InstallerLauncher {
 public:
  bool launch() override {
    ++launches;
    return present;
  }
  int launches = 0;
  bool present = true;
};

/// A model over the fakes, with its settings in a temporary directory.
struct ModelFixture {
  ModelFixture();
  std::unique_ptr<gauge::GaugeModel> makeModel(gauge::Language language = gauge::Language::chinese);
  /// Waits (the event loop running) for the model's next finished look or request.
  static bool waitForReading(gauge::GaugeModel& model);
  /// Starts the model and waits for its first look at the mailbox.
  static bool startAndLook(gauge::GaugeModel& model);

  testsupport::TempDir dir{"lumo-gauge-model"};
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
  std::string settingsFile() const { return dir / "settings.conf"; }
  std::string defaultMailbox() const { return dir / "default-mailbox"; }
};

}  // namespace gaugetest
