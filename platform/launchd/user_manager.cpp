#include "platform/launchd/user_manager.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace launchd {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

struct BusError {
  sd_bus_error error{};  // SD_BUS_ERROR_NULL, which is a C compound literal
  ~BusError() { sd_bus_error_free(&error); }
  std::string describe(int status) const {
    if (error.message != nullptr) return error.message;
    return std::strerror(-status);
  }
};

// unique_ptr does not call its deleter for null, so a raw pointer can be wrapped before the call's
// result is checked, even if no reply came.
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

common::Unexpected<Failure> busFailure(const std::string& what, const BusError& error, int status) {
  return failWith(kGeneralFailure,
                  "the user's systemd refused " + what + ": " + error.describe(status));
}

// The manager's runtime directory is trusted only when it is plainly the user's own.
bool isPrivateRuntimeDirectory(const std::string& path, uid_t uid) {
  struct stat info {};
  // lstat makes a link fail the directory test. The mask keeps the setuid, setgid and sticky bits
  // too, so a mode of 01700 is refused as well as 0750.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & 07777) == 0700;
}

using Clock = std::chrono::steady_clock;

// Every call is answered before the next, so nothing is left to flush; and flushing waits for
// a peer that may never answer.
struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using OwnedBus = std::unique_ptr<sd_bus, BusClose>;

// Until the handshake is done (sd-bus's own wait for it is 90 s), at most until `deadline`.
// 1: ready, 0: not by the deadline, negative: the connection failed.
int awaitReady(sd_bus* bus, Clock::time_point deadline) {
  int r;
  while ((r = sd_bus_is_ready(bus)) == 0) {
    if ((r = sd_bus_process(bus, nullptr)) < 0) return r;
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    if ((r = sd_bus_wait(bus, static_cast<uint64_t>(left.count()))) < 0) return r;
  }
  return r < 0 ? r : 1;
}

// A connection to `socket` once its handshake is done. Absent when there is no such socket or
// it refuses; `timedOut` set when its peer did not finish the handshake in time.
OwnedBus open(const std::string& socket, bool busClient, Clock::time_point deadline,
              bool& timedOut) {
  struct stat info {};
  if (::lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return nullptr;
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) return nullptr;
  OwnedBus bus(raw);
  std::string address = "unix:path=" + socket;
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, busClient) < 0 ||
      sd_bus_start(raw) < 0) {
    return nullptr;
  }
  int ready = awaitReady(raw, deadline);
  timedOut = ready == 0;
  return ready > 0 ? std::move(bus) : nullptr;
}

struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

common::Unexpected<Failure> timedOut(const std::string& what) {
  return failWith(kGeneralFailure, "the user's systemd did not answer " + what + " in time");
}

// One property of GetAll's answer, at the cursor: read when it is one of the unit's we keep,
// skipped otherwise.
int readProperty(sd_bus_message* reply, std::string_view name, UnitStatus& status) {
  auto text = [&](std::string& field) {
    const char* value = nullptr;
    int r = sd_bus_message_read(reply, "v", "s", &value);
    if (r >= 0) field = value != nullptr ? value : "";
    return r;
  };
  auto unsignedNumber = [&](auto& field) {
    uint32_t value = 0;
    int r = sd_bus_message_read(reply, "v", "u", &value);
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    return r;
  };
  auto signedNumber = [&](int& field) {
    int32_t value = 0;
    int r = sd_bus_message_read(reply, "v", "i", &value);
    field = value;
    return r;
  };
  if (name == "LoadState") return text(status.loadState);
  if (name == "ActiveState") return text(status.activeState);
  if (name == "SubState") return text(status.subState);
  if (name == "FragmentPath") return text(status.fragmentPath);
  if (name == "SourcePath") return text(status.sourcePath);
  if (name == "MainPID") return unsignedNumber(status.mainPid);
  if (name == "NRestarts") return unsignedNumber(status.restarts);
  if (name == "ExecMainCode") return signedNumber(status.execMainCode);
  if (name == "ExecMainStatus") return signedNumber(status.execMainStatus);
  if (name == "TimeoutStopUSec")
    return sd_bus_message_read(reply, "v", "t", &status.timeoutStopUsec);
  if (name == "Job") {
    uint32_t id = 0;
    const char* job = nullptr;
    int r = sd_bus_message_read(reply, "v", "(uo)", &id, &job);
    status.jobPending = id != 0;
    return r;
  }
  return sd_bus_message_skip(reply, "v");
}

int readProperties(sd_bus_message* reply, UnitStatus& status) {
  int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(reply, "s", &name)) < 0) return r;
    if ((r = readProperty(reply, name, status)) < 0) return r;
    if ((r = sd_bus_message_exit_container(reply)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(reply);
}

// The job a JobRemoved signal is awaited for, and its result once it came.
struct AwaitedJob {
  std::string path;
  std::optional<std::string> result;
};

int onJobRemoved(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* awaited = static_cast<AwaitedJob*>(userdata);
  uint32_t id = 0;
  const char* job = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  if (sd_bus_message_read(message, "uoss", &id, &job, &unit, &result) < 0) return 0;
  if (job != nullptr && awaited->path == job) awaited->result = result != nullptr ? result : "";
  return 0;
}

}  // namespace

void UserManager::BusUnref::operator()(sd_bus* bus) const {
  BusClose()(bus);
}

Result<std::optional<UserManager>> UserManager::connect(uid_t uid, Clock::time_point deadline) {
  std::string runtime = "/run/user/" + std::to_string(uid);
  if (!isPrivateRuntimeDirectory(runtime, uid)) return std::optional<UserManager>();
  bool timedOut = false;
  OwnedBus bus = open(runtime + "/systemd/private", false, deadline, timedOut);
  if (!bus && !timedOut) bus = open(runtime + "/bus", true, deadline, timedOut);
  // A manager that is there but does not answer is not the same as none: nothing else may
  // take its agents over.
  if (timedOut) return failWith(kGeneralFailure, "the user's systemd did not answer in time");
  if (!bus) return std::optional<UserManager>();
  return std::optional<UserManager>(UserManager(bus.release(), deadline));
}

bool UserManager::boundCalls(Clock::time_point limit) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(std::min(limit, deadline_) -
                                                                    Clock::now());
  // 0 would mean sd-bus's own default of 25 s.
  if (left.count() <= 0) return false;
  return sd_bus_set_method_call_timeout(bus_.get(), static_cast<uint64_t>(left.count())) >= 0;
}

Result<std::vector<std::string>> UserManager::unitPath() {
  if (!boundCalls(deadline_)) return timedOut("for its UnitPath");
  BusError error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_get_property(bus_.get(), kDestination, kManagerPath, kManagerInterface, "UnitPath",
                              &error.error, &raw, "as");
  Message reply(raw);
  if (r == -ETIMEDOUT) return timedOut("for its UnitPath");
  char** entries = nullptr;
  if (r < 0 || (r = sd_bus_message_read_strv(reply.get(), &entries)) < 0) {
    return busFailure("reading UnitPath", error, r);
  }
  std::vector<std::string> directories;
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    directories.emplace_back(*entry);
    std::free(*entry);
  }
  std::free(entries);
  return directories;
}

Result<void> UserManager::call(const std::string& what, const char* method, const char* types,
                               ...) {
  if (!boundCalls(deadline_)) return timedOut(what);
  BusError error;
  sd_bus_message* raw = nullptr;
  va_list arguments;
  va_start(arguments, types);
  int r = sd_bus_call_methodv(bus_.get(), kDestination, kManagerPath, kManagerInterface, method,
                              &error.error, &raw, types, arguments);
  va_end(arguments);
  Message reply(raw);
  if (r == -ETIMEDOUT) return timedOut(what);
  if (r < 0) return busFailure(what, error, r);
  return {};
}

Result<void> UserManager::reload() {
  return call("a reload", "Reload", "");
}

Result<void> UserManager::enable(const std::string& unit) {
  // "as" takes a count and then that many strings, here 1 and the unit. The two booleans are
  // passed as int: runtime 0 makes the links persistent, force 1 replaces links that are in the
  // way.
  return call("to enable " + unit, "EnableUnitFiles", "asbb", 1, unit.c_str(), 0, 1);
}

Result<void> UserManager::disable(const std::string& unit) {
  // The same array form as in enable(), followed by runtime 0, so the persistent links are the
  // ones removed.
  return call("to disable " + unit, "DisableUnitFiles", "asb", 1, unit.c_str(), 0);
}

Result<std::string> UserManager::start(const std::string& unit, Clock::duration limit) {
  return runJob("to start " + unit, "StartUnit", unit, limit);
}

Result<std::string> UserManager::stop(const std::string& unit, Clock::duration limit) {
  return runJob("to stop " + unit, "StopUnit", unit, limit);
}

Result<std::string> UserManager::runJob(const std::string& what, const char* method,
                                        const std::string& unit, Clock::duration limit) {
  auto until = Clock::now() + limit;
  // Watched before the job exists, so its end cannot pass unseen; the manager tells a
  // subscriber on the user bus, and every direct connection anyway.
  AwaitedJob awaited;
  sd_bus_slot* rawSlot = nullptr;
  int r = sd_bus_match_signal(bus_.get(), &rawSlot, kDestination, kManagerPath, kManagerInterface,
                              "JobRemoved", onJobRemoved, &awaited);
  Slot slot(rawSlot);
  if (r < 0) return failWith(kGeneralFailure, "cannot watch the user's systemd's jobs");
  (void)call("a subscription", "Subscribe", "");

  if (!boundCalls(until)) return timedOut(what);
  BusError error;
  sd_bus_message* raw = nullptr;
  r = sd_bus_call_method(bus_.get(), kDestination, kManagerPath, kManagerInterface, method,
                         &error.error, &raw, "ss", unit.c_str(), "replace");
  Message reply(raw);
  if (r == -ETIMEDOUT) return timedOut(what);
  const char* job = nullptr;
  if (r < 0 || (r = sd_bus_message_read(reply.get(), "o", &job)) < 0) {
    return busFailure(what, error, r);
  }
  awaited.path = job;
  while (!awaited.result) {
    r = sd_bus_process(bus_.get(), nullptr);
    if (r < 0) return failWith(kGeneralFailure, "lost the user's systemd while waiting " + what);
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(std::min(until, deadline_) -
                                                                      Clock::now());
    if (left.count() <= 0) return timedOut(what);
    if (sd_bus_wait(bus_.get(), static_cast<uint64_t>(left.count())) < 0) {
      return failWith(kGeneralFailure, "lost the user's systemd while waiting " + what);
    }
  }
  return *awaited.result;
}

void UserManager::resetFailed(const std::string& unit) {
  (void)call("to reset " + unit, "ResetFailedUnit", "s", unit.c_str());
}

Result<UnitStatus> UserManager::status(const std::string& unit) {
  std::string what = "LoadUnit " + unit;
  if (!boundCalls(deadline_)) return timedOut(what);
  BusError error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus_.get(), kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                             &error.error, &raw, "s", unit.c_str());
  Message reply(raw);
  if (r == -ETIMEDOUT) return timedOut(what);
  const char* objectPath = nullptr;
  if (r < 0 || (r = sd_bus_message_read(reply.get(), "o", &objectPath)) < 0) {
    return busFailure(what, error, r);
  }
  std::string path(objectPath);

  // Every interface's properties in one answer: the empty interface name asks for all.
  what = "for the properties of " + unit;
  if (!boundCalls(deadline_)) return timedOut(what);
  BusError propertiesError;
  sd_bus_message* rawProperties = nullptr;
  r = sd_bus_call_method(bus_.get(), kDestination, path.c_str(), "org.freedesktop.DBus.Properties",
                         "GetAll", &propertiesError.error, &rawProperties, "s", "");
  Message properties(rawProperties);
  if (r == -ETIMEDOUT) return timedOut(what);
  UnitStatus status;
  if (r < 0 || (r = readProperties(properties.get(), status)) < 0) {
    return busFailure(what, propertiesError, r);
  }
  return status;
}

}  // namespace launchd
