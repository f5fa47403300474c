/*
 * Creates a uniquely named temporary beside the destination, fills it through one descriptor and
 * renames it into place on commit. The temporary's name doubles as the ownership mark: while it is
 * non-empty the destructor unlinks the file, and both commit and a move away from the object empty
 * it. Callers create, write as often as they need, then commit; replaceFile runs that sequence in
 * one call.
 */
#include "common/atomic_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/paths.h"
#include "common/uuid.h"

namespace common {

AtomicReplacement::AtomicReplacement(std::string destination, std::string temporary, int directory,
                                     UniqueFd fd)
    : destination_(std::move(destination)),
      temporary_(std::move(temporary)),
      directory_(directory),
      fd_(std::move(fd)) {}

// std::exchange, because a plain move leaves the source string unspecified: a name left there
// would make the source's destructor unlink the file this object now owns.
AtomicReplacement::AtomicReplacement(AtomicReplacement&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      directory_(other.directory_),
      fd_(std::move(other.fd_)) {}

AtomicReplacement::~AtomicReplacement() {
  fd_.reset();
  if (!temporary_.empty()) ::unlinkat(directory_, temporary_.c_str(), 0);
}

Result<AtomicReplacement, SystemError> AtomicReplacement::create(const std::string& destination,
                                                                 int directory) {
  std::string name = "." + lastComponent(destination) + "." + newUuid() + ".tmp";
  // A bare name stays bare, so that it is taken relative to the directory descriptor.
  std::string temporary =
      destination.find('/') == std::string::npos ? name : joinPath(parentPath(destination), name);
  UniqueFd fd(::openat(directory, temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(lastSystemError());
  return AtomicReplacement(destination, std::move(temporary), directory, std::move(fd));
}

Result<void, SystemError> AtomicReplacement::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(lastSystemError());
    // A zero-byte write sets no errno, so EIO stands in for it; retrying could loop forever.
    if (written == 0) return fail(SystemError{EIO});
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void, SystemError> AtomicReplacement::commit(mode_t mode) {
  // The order matters: mode and contents are settled before the rename makes them visible. On a
  // failure `temporary_` stays set, so the destructor still removes the file.
  if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0 ||
      ::renameat(directory_, temporary_.c_str(), directory_, destination_.c_str()) != 0) {
    return fail(lastSystemError());
  }
  temporary_.clear();
  fd_.reset();
  return {};
}

Result<void, SystemError> replaceFile(const std::string& destination, std::string_view bytes,
                                      ReplaceOptions options) {
  auto replacement = AtomicReplacement::create(destination, options.directory);
  if (!replacement) return fail(replacement.error());
  // Returning early destroys `replacement`, which removes the partly written temporary.
  if (auto written = replacement->write(bytes); !written) return written;
  return replacement->commit(options.mode);
}

}  // namespace common
