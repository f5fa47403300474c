#pragma once
// The one bounded read: a regular file read whole up to a limit, which a FIFO or device put
// in its place cannot block, optionally without following a link, optionally only when the
// effective user owns it and others cannot write it, optionally relative to a directory
// descriptor.

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"

namespace common {

enum class RegularFileReadError {
  unopenable,  // open or fstat failed, or the file was refused (not regular, not ours, mode)
  readFailed,  // read(2) reported an error
  tooLarge,    // more than the limit
};

/// Why a read failed, with the errno of the failing call (0 when the file itself was refused
/// for its type, owner or size). Compares equal to its kind, so a caller that only needs the
/// kind writes `error() == RegularFileReadError::tooLarge`.
struct RegularFileFailure {
  RegularFileReadError kind;
  int systemError = 0;

  /// The file does not exist (open reported ENOENT).
  bool absent() const { return kind == RegularFileReadError::unopenable && systemError == ENOENT; }
  friend bool operator==(const RegularFileFailure& failure, RegularFileReadError expected) {
    return failure.kind == expected;
  }
};

struct ReadOptions {
  bool followLinks = true;     // false: a link at the last component is refused (O_NOFOLLOW)
  std::optional<uid_t> owner;  // set: a file this user does not own is refused
  mode_t refusedModeBits = 0;  // a file with any of these permission bits set is refused
  int directory = AT_FDCWD;    // a relative `path` is opened relative to this descriptor
  std::size_t slack = 0;       // the string returned has room for this many bytes more, so a
                               // reader that needs padding after the text takes it in place
};

/// Opens `path` read-only and non-blocking (a FIFO never blocks and is refused by its type),
/// checks it is a regular file, and reads at most `limit` bytes. The descriptor is closed on
/// every path. Blocks on the file system.
Result<std::string, RegularFileFailure> readRegularFile(const std::string& path, std::size_t limit,
                                                        ReadOptions options = {});

/// The same, reading into `into`: its content is replaced and its capacity reused, so that
/// reading a large file again takes no fresh memory. On failure `into` holds no file content
/// worth reading.
Result<void, RegularFileFailure> readRegularFileInto(const std::string& path, std::size_t limit,
                                                     std::string& into, ReadOptions options = {});

/// Everything from the descriptor's offset to end of file, at most `limit` bytes: tooLarge
/// beyond it, readFailed on a read error. Blocks on the descriptor.
Result<std::string, RegularFileFailure> readBounded(int fd, std::size_t limit);

}  // namespace common
