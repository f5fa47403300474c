/*
 * Wraps the common file primitives and turns their errors into the helper's failure codes. The
 * three functions share no state except the effective user id, which boundedRead remembers after
 * its first call.
 */
#include "helper/runtime/private_files.h"

#include <unistd.h>

#include "common/atomic_replacement.h"
#include "common/private_directory.h"
#include "common/regular_file.h"

namespace courier {

// The directory is opened only to have it created and checked; the caller gets no handle, just
// success or a code.
HelperResult<void> createPrivateDirectory(const std::string& path) {
  auto opened = common::openPrivateDirectory(path);
  if (opened) return {};
  return common::fail(failure(opened.error().kind == common::PrivateDirectoryError::cannotCreate
                                  ? code::helperFailed
                                  : code::mailboxUnavailable));
}

HelperResult<void> atomicWrite(std::string_view bytes, const std::string& destination,
                               int directory) {
  if (!common::replaceFile(destination, bytes, {.mode = 0600, .directory = directory})) {
    return common::fail(failure(code::mailboxUnavailable));
  }
  return {};
}

HelperResult<std::optional<std::string>> boundedRead(const std::string& path, std::size_t maximum,
                                                     int directory) {
  // The helper never changes its identity: asked once, not on every read of an idle pass.
  static const uid_t user = ::geteuid();
  // Links are not followed and the owner must match, so another user's file is refused even when
  // it is readable.
  auto read = common::readRegularFile(
      path, maximum, {.followLinks = false, .owner = user, .directory = directory});
  if (read) return std::optional<std::string>(std::move(*read));
  // A file that does not exist is a successful, empty result, so callers can tell "nothing there"
  // from a refusal.
  if (read.error().absent()) return std::optional<std::string>();
  return common::fail(failure(code::invalidRequest));
}

}  // namespace courier
