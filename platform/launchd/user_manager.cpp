/*
 * Talks to a user's systemd manager over sd-bus. connect() must come first, as it yields the
 * object that owns the connection. Requests that need no more than success or failure go through
 * call(), which drops the reply. status() instead has the manager load the unit, takes the object
 * path from the answer and reads the properties of that object. Errors from the bus end up in
 * busFailure, which words them for the caller.
 */
#include "platform/launchd/user_manager.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace launchd {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kServiceInterface = "org.freedesktop.systemd1.Service";

// Owns the strings sd-bus puts into the error. When it holds no message, the text comes from the
// status, which sd-bus returns as a negative errno: -2 is looked up as 2, ENOENT.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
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

// Returns null for any failure, which lets connect() go on to its next socket. busClient tells
// sd-bus whether a message bus is at the other end: a bus expects a Hello call first, a direct
// connection to the manager does not.
sd_bus* open(const std::string& socket, bool busClient) {
  struct stat info {};
  if (::lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return nullptr;
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  std::string address = "unix:path=" + socket;
  // Address and client mode must be set before sd_bus_start, which begins the connection with
  // them.
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, busClient) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return bus;
}

Result<std::string> stringProperty(sd_bus* bus, const std::string& path, const char* interface,
                                   const char* name) {
  BusError error;
  char* value = nullptr;
  int r = sd_bus_get_property_string(bus, kDestination, path.c_str(), interface, name, &error.error,
                                     &value);
  if (r < 0) return busFailure(std::string("reading ") + name, error, r);
  std::string text(value != nullptr ? value : "");
  // sd-bus allocates the string for the caller, so it is copied and then freed.
  std::free(value);
  return text;
}

// sd-bus writes straight into value, so T must have the size that the type code stands for: 'u' is
// uint32_t, 'i' int32_t and 't' uint64_t.
template <typename T>
Result<T> trivialProperty(sd_bus* bus, const std::string& path, const char* interface,
                          const char* name, char type) {
  BusError error;
  T value{};
  int r = sd_bus_get_property_trivial(bus, kDestination, path.c_str(), interface, name,
                                      &error.error, type, &value);
  if (r < 0) return busFailure(std::string("reading ") + name, error, r);
  return value;
}

}  // namespace

void UserManager::BusUnref::operator()(sd_bus* bus) const {
  sd_bus_flush_close_unref(bus);
}

std::optional<UserManager> UserManager::connect(uid_t uid) {
  std::string runtime = "/run/user/" + std::to_string(uid);
  if (!isPrivateRuntimeDirectory(runtime, uid)) return std::nullopt;
  // The manager's private socket comes first because it needs no bus daemon; the user bus is the
  // fallback.
  sd_bus* bus = open(runtime + "/systemd/private", false);
  if (bus == nullptr) bus = open(runtime + "/bus", true);
  if (bus == nullptr) return std::nullopt;
  return UserManager(bus);
}

Result<void> UserManager::call(const std::string& what, const char* method, const char* types,
                               ...) {
  BusError error;
  sd_bus_message* raw = nullptr;
  va_list arguments;
  va_start(arguments, types);
  // sd-bus reads the variable arguments by the signature in types, so the two must agree exactly;
  // the compiler does not check them against each other.
  int r = sd_bus_call_methodv(bus_.get(), kDestination, kManagerPath, kManagerInterface, method,
                              &error.error, &raw, types, arguments);
  va_end(arguments);
  Message reply(raw);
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

Result<void> UserManager::start(const std::string& unit) {
  // "replace" lets this job take the place of a conflicting one already queued for the unit.
  return call("to start " + unit, "StartUnit", "ss", unit.c_str(), "replace");
}

Result<void> UserManager::stop(const std::string& unit) {
  return call("to stop " + unit, "StopUnit", "ss", unit.c_str(), "replace");
}

void UserManager::resetFailed(const std::string& unit) {
  (void)call("to reset " + unit, "ResetFailedUnit", "s", unit.c_str());
}

Result<UnitStatus> UserManager::status(const std::string& unit) {
  BusError error;
  sd_bus_message* raw = nullptr;
  // LoadUnit rather than GetUnit, which fails for a unit not in memory. LoadUnit also gives an
  // object for a name without a unit file, and its LoadState then reads "not-found".
  int r = sd_bus_call_method(bus_.get(), kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                             &error.error, &raw, "s", unit.c_str());
  Message reply(raw);
  if (r < 0) return busFailure("LoadUnit " + unit, error, r);
  const char* objectPath = nullptr;
  if ((r = sd_bus_message_read(reply.get(), "o", &objectPath)) < 0) {
    return busFailure("LoadUnit " + unit, error, r);
  }
  std::string path(objectPath);
  sd_bus* bus = bus_.get();

  UnitStatus status;
  // Pairs each property name with the field it fills; the first failing read ends the call, and no
  // partial status is returned.
  for (auto [name, field] :
       {std::pair{"LoadState", &status.loadState}, std::pair{"ActiveState", &status.activeState},
        std::pair{"SubState", &status.subState}, std::pair{"FragmentPath", &status.fragmentPath},
        std::pair{"SourcePath", &status.sourcePath}}) {
    auto value = stringProperty(bus, path, kUnitInterface, name);
    if (!value) return common::fail(value.error());
    *field = *value;
  }
  {
    BusError jobError;
    sd_bus_message* jobRaw = nullptr;
    r = sd_bus_get_property(bus, kDestination, path.c_str(), kUnitInterface, "Job", &jobError.error,
                            &jobRaw, "(uo)");
    Message job(jobRaw);
    uint32_t id = 0;
    const char* jobPath = nullptr;
    if (r < 0 || (r = sd_bus_message_read(job.get(), "(uo)", &id, &jobPath)) < 0) {
      return busFailure("reading Job", jobError, r);
    }
    // Job is a pair of id and object path, and the id is 0 when the unit has no job.
    status.jobPending = id != 0;
  }
  // A unit that is not loaded is still a successful answer: the service fields keep their zero
  // defaults and are not asked for.
  if (status.loadState != "loaded") return status;
  auto mainPid = trivialProperty<uint32_t>(bus, path, kServiceInterface, "MainPID", 'u');
  auto restarts = trivialProperty<uint32_t>(bus, path, kServiceInterface, "NRestarts", 'u');
  auto code = trivialProperty<int32_t>(bus, path, kServiceInterface, "ExecMainCode", 'i');
  auto exitStatus = trivialProperty<int32_t>(bus, path, kServiceInterface, "ExecMainStatus", 'i');
  auto timeout = trivialProperty<uint64_t>(bus, path, kServiceInterface, "TimeoutStopUSec", 't');
  // All five reads have been made by now; the first failure in this order is the one reported.
  // After the loop the results can be dereferenced.
  for (const Failure* failure :
       {mainPid ? nullptr : &mainPid.error(), restarts ? nullptr : &restarts.error(),
        code ? nullptr : &code.error(), exitStatus ? nullptr : &exitStatus.error(),
        timeout ? nullptr : &timeout.error()}) {
    if (failure != nullptr) return common::fail(*failure);
  }
  status.mainPid = static_cast<pid_t>(*mainPid);
  status.restarts = *restarts;
  status.execMainCode = *code;
  status.execMainStatus = *exitStatus;
  // In microseconds: a TimeoutStopSec of 7s arrives as 7000000.
  status.timeoutStopUsec = *timeout;
  return status;
}

}  // namespace launchd
