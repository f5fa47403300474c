#pragma once
// The user's own systemd manager, reached over D-Bus (sd-bus). The installer runs its script
// with a closed environment, so the manager is found at /run/user/<uid> rather than through
// XDG_RUNTIME_DIR or a bus address.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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
  int execMainCode = 0;    // CLD_EXITED, CLD_KILLED, CLD_DUMPED; 0 before the first exit
  int execMainStatus = 0;  // exit status or signal number
  uint64_t timeoutStopUsec = 0;
  bool jobPending = false;  // a start or stop job is queued or running
};

/// One connection to the user's manager. Calls block until the manager answers; any method
/// error becomes kGeneralFailure naming the call.
class UserManager {
 public:
  /// The manager of `uid` when one is reachable: /run/user/<uid> must be a directory (not a
  /// link) owned by `uid` with mode 0700, holding the manager's private socket or the user bus.
  static std::optional<UserManager> connect(uid_t uid);

  Result<void> reload();
  /// EnableUnitFiles / DisableUnitFiles of the unit named `unit`, persistently.
  Result<void> enable(const std::string& unit);
  Result<void> disable(const std::string& unit);
  /// Queues the start or stop job and returns; watch status() for the outcome.
  Result<void> start(const std::string& unit);
  Result<void> stop(const std::string& unit);
  /// Forgets a failed state, so a removed unit leaves nothing behind. Errors are ignored.
  void resetFailed(const std::string& unit);
  /// Loads the unit (from its file, if it has one) and reads its properties.
  Result<UnitStatus> status(const std::string& unit);

 private:
  struct BusUnref {
    void operator()(sd_bus* bus) const;
  };
  explicit UserManager(sd_bus* bus) : bus_(bus) {}
  // A Manager method whose reply carries nothing we need; `what` names it in a failure.
  Result<void> call(const std::string& what, const char* method, const char* types, ...);

  std::unique_ptr<sd_bus, BusUnref> bus_;
};

}  // namespace launchd
