/*
 * Writes the bytes to a uniquely named sibling of the destination, syncs it and renames it over
 * the target, reporting only success or failure.
 */
#include "common/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "common/unique_fd.h"
#include "common/uuid.h"

namespace common {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since retrying without progress might never end.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool atomicReplace(std::string_view bytes, const std::string& destination, mode_t mode) {
  const std::string temporary =
      joinPath(parentPath(destination), "." + lastComponent(destination) + "." + newUuid() + ".tmp");
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return false;
  // The chain stops at the first failure, so a partly written or unsynced file is never renamed
  // over the destination.
  if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      ::rename(temporary.c_str(), destination.c_str()) != 0) {
    fd.reset();
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace common
