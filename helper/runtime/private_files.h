#pragma once
// The helper's file operations on a directory shared with another program, each mapping the
// common primitive's system error to the helper's code.

#include <fcntl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "helper/runtime/helper_failure.h"

namespace courier {

inline constexpr std::size_t kBoundedReadMaximum = 65536;

/// Creates the directory and its parents (0700), then requires a real directory of the
/// effective user and sets it to 0700. `code::mailboxUnavailable`; a creation error is
/// `code::helperFailed` (the platform error of the original, which the entry logs as that code).
HelperResult<void> createPrivateDirectory(const std::string& path);

/// Replaces `destination` by way of "." + name + "." + upper-case UUID + ".tmp" in the same
/// directory (O_EXCL|O_NOFOLLOW, 0600, fsync, rename). A relative destination is taken
/// relative to the directory descriptor `directory`. `code::mailboxUnavailable`; nothing is left
/// behind on failure.
HelperResult<void> atomicWrite(std::string_view bytes, const std::string& destination,
                               int directory = AT_FDCWD);

/// The file's bytes; absent when it does not exist. `code::invalidRequest` for a link, anything but
/// a regular file of the effective user, more than `maximum` bytes, or an open/read error. A
/// relative path is taken relative to the directory descriptor `directory`.
HelperResult<std::optional<std::string>> boundedRead(const std::string& path,
                                                     std::size_t maximum = kBoundedReadMaximum,
                                                     int directory = AT_FDCWD);

}  // namespace courier
