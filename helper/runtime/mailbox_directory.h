#pragma once
// The mailbox held by descriptor. The directory is opened once and checked; every later file
// operation is relative to that descriptor, so a rename of the mailbox and a link put in its
// place cannot redirect a read or a write.

#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "helper/runtime/helper_failure.h"

namespace courier {

class MailboxDirectory {
 public:
  /// Creates the directory and its parents (0700) and opens it (O_DIRECTORY|O_NOFOLLOW): it
  /// must be a real directory of the effective user, and is set to 0700 through the
  /// descriptor. `code::mailboxUnavailable`; a creation error is `code::helperFailed`.
  static HelperResult<MailboxDirectory> open(const std::string& path);

  /// True while the path still names the descriptor's directory itself, not a link or another
  /// directory. The daemon stops once it does not: the application writes by path.
  bool stillNamedByPath() const;

  /// `name`'s bytes (absent when it does not exist), as courier::boundedRead refuses them.
  HelperResult<std::optional<std::string>> read(std::string_view name) const;

  /// Replaces `name` atomically, as courier::atomicWrite does. `code::mailboxUnavailable`.
  HelperResult<void> replace(std::string_view name, std::string_view bytes) const;

  /// Opens or creates `name` as the lock (0600, close-on-exec, never through a link) and takes
  /// the exclusive lock without blocking. It must be a regular file of the effective user with
  /// exactly one link, so that fchmod never reaches another of the user's files through a hard
  /// link. `code::helperAlreadyRunning` for a refusal or a lock held elsewhere.
  HelperResult<common::UniqueFd> takeLock(std::string_view name) const;

  const std::string& path() const { return path_; }

 private:
  MailboxDirectory(std::string path, common::UniqueFd fd, dev_t device, ino_t inode);

  std::string path_;
  common::UniqueFd fd_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace courier
