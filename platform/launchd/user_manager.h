#pragma once
// The user's own systemd manager, reached over D-Bus (sd-bus). The installer runs its script
// with a closed environment, so the manager is found at /run/user/<uid> rather than through
// XDG_RUNTIME_DIR or a bus address.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/launchd/failure.h"

struct sd_bus;

namespace launchd {

/// What the manager says about one unit.
struct UnitStatus {
  std::string loadState;    // "loaded", "not-found", ...
  std::string activeState;  // "active", "activating", "deactivating", "inactive", "failed"
  std::string subState;     // "running", "auto-restart", "exited", "dead", ...
  std::string fragmentPath;
  std::string sourcePath;
  pid_t mainPid = 0;
  uint32_t restarts = 0;
  int execMainCode = 0;          // CLD_EXITED, CLD_KILLED, CLD_DUMPED; 0 before the first exit
  int execMainStatus = 0;        // exit status or signal number
  uint64_t timeoutStopUsec = 0;  // UINT64_MAX: no limit
  bool jobPending = false;       // a start or stop job is queued or running
};

/// One connection to the user's manager. Every call waits for the manager's answer at most
/// until the deadline given at connect (a stopped manager never answers); any method error or
/// time-out becomes kGeneralFailure naming the call.
class UserManager {
 public:
  using Clock = std::chrono::steady_clock;

  /// The manager of `uid` when one is reachable: /run/user/<uid> must be a directory (not a
  /// link) owned by `uid` with mode 0700, holding the manager's private socket or the user bus.
  /// Absent when none is; kGeneralFailure when one is there but does not answer by `deadline`.
  static Result<std::optional<UserManager>> connect(uid_t uid, Clock::time_point deadline);

  Clock::time_point deadline() const { return deadline_; }

  /// The directories the manager loads units from, in its order (its UnitPath).
  Result<std::vector<std::string>> unitPath();

  Result<void> reload();
  /// EnableUnitFiles / DisableUnitFiles of the unit named `unit`, persistently.
  Result<void> enable(const std::string& unit);
  Result<void> disable(const std::string& unit);
  /// Queues the start or stop job and waits until the manager reports it done (JobRemoved),
  /// at most `limit` and never past the deadline: kGeneralFailure on time-out. The job's
  /// result ("done", "failed", ...) says nothing of the unit's state; read status() for that.
  Result<std::string> start(const std::string& unit, Clock::duration limit);
  Result<std::string> stop(const std::string& unit, Clock::duration limit);
  /// Forgets a failed state, so a removed unit leaves nothing behind. Errors are ignored.
  void resetFailed(const std::string& unit);
  /// Loads the unit (from its file, if it has one) and reads its properties at once.
  Result<UnitStatus> status(const std::string& unit);

 private:
  struct BusUnref {
    void operator()(sd_bus* bus) const;
  };
  UserManager(sd_bus* bus, Clock::time_point deadline) : bus_(bus), deadline_(deadline) {}
  // The bus's call time-out set to what is left until `limit` or the deadline; false when
  // nothing is left.
  bool boundCalls(Clock::time_point limit);
  // A Manager method whose reply carries nothing we need; `what` names it in a failure.
  Result<void> call(const std::string& what, const char* method, const char* types, ...);
  // StartUnit or StopUnit, then the wait for its job.
  Result<std::string> runJob(const std::string& what, const char* method, const std::string& unit,
                             Clock::duration limit);

  std::unique_ptr<sd_bus, BusUnref> bus_;
  Clock::time_point deadline_;
};

}  // namespace launchd
