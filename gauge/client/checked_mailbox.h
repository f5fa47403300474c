#pragma once
// The mailbox as a client may trust it: the helper's own rules for what it reads, applied by
// the other side. The directory is opened once per look and checked; its files are read and
// the request written relative to that descriptor, never through a link.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace gauge {

class CheckedMailbox {
 public:
  enum class Refusal {
    missing,     // nothing is at the path
    notPrivate,  // a link, not a directory, not `owner`'s, or writable by its group or others
  };

  /// Opens the existing directory at `path` for `owner` (the effective user in the programs).
  /// Creates and changes nothing. Blocks on the file system.
  static common::Result<CheckedMailbox, Refusal> open(const std::string& path, uid_t owner);

  enum class FileState {
    absent,      // no such file
    refused,     // a link, not a regular file, not the owner's, or writable by others
    unreadable,  // larger than the limit, or a read error
    read,
  };
  struct File {
    FileState state = FileState::absent;
    std::string bytes;  // read only
  };

  /// `name` in the mailbox, at most `limit` bytes. Blocks on the file system.
  File read(std::string_view name, std::size_t limit) const;

  /// Replaces `name` atomically (0600). False on any failure; nothing is left behind.
  bool replace(std::string_view name, std::string_view bytes) const;

 private:
  CheckedMailbox(common::UniqueFd directory, uid_t owner);

  common::UniqueFd directory_;
  uid_t owner_;
};

}  // namespace gauge
