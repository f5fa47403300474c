#pragma once
// The one atomic replacement: a new file written beside the one it replaces and renamed over
// it, so a reader sees the old file or the new one, never half of either.

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/system_error.h"
#include "common/unique_fd.h"

namespace common {

struct ReplaceOptions {
  mode_t mode = 0600;        // the replacement's mode, set with fchmod (umask does not apply)
  int directory = AT_FDCWD;  // a relative destination is taken relative to this descriptor
};

/// A temporary file "." + name + "." + upper-case UUID + ".tmp" in the destination's
/// directory, created O_EXCL|O_NOFOLLOW with mode 0600. The destructor removes it unless
/// commit() succeeded, so nothing is left behind on any failure path. When a directory
/// descriptor is given it must outlive the object. Move-only; one thread at a time.
class AtomicReplacement {
 public:
  /// `directory`: a relative destination is taken relative to this descriptor.
  static Result<AtomicReplacement, SystemError> create(const std::string& destination,
                                                       int directory = AT_FDCWD);
  AtomicReplacement(AtomicReplacement&& other) noexcept;
  AtomicReplacement& operator=(AtomicReplacement&&) = delete;
  ~AtomicReplacement();

  /// The temporary's descriptor, for callers that write through it themselves.
  int fd() const { return fd_.get(); }
  /// Writes all of `bytes` at the current offset (EINTR and short writes retried).
  Result<void, SystemError> write(std::string_view bytes);
  /// Sets `mode` with fchmod (umask does not apply), fsyncs, and renames the temporary over
  /// the destination.
  Result<void, SystemError> commit(mode_t mode = 0600);

 private:
  AtomicReplacement(std::string destination, std::string temporary, int directory, UniqueFd fd);
  std::string destination_;
  std::string temporary_;  // empty once committed or moved from
  int directory_;
  UniqueFd fd_;
};

/// Replaces `destination` with `bytes` through an AtomicReplacement. Blocks on the file system.
Result<void, SystemError> replaceFile(const std::string& destination, std::string_view bytes,
                                      ReplaceOptions options = {});

}  // namespace common
