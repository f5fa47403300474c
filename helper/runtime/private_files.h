#pragma once
// Careful file primitives for a directory shared with another program: private directories,
// atomic replacement, bounded reads that never follow links, JSON number readers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "helper/runtime/helper_failure.h"

namespace courier {

inline constexpr std::size_t kBoundedReadMaximum = 65536;

/// Creates the directory and its parents (0700), then requires a real directory of the
/// effective user (lstat) and sets it to 0700. mailbox_unavailable; a creation error is
/// helper_failed (the platform error of the original, which the entry logs as that code).
HelperResult<void> createPrivateDirectory(const std::string& path);

/// Replaces `destination` by way of "." + name + "." + upper-case UUID + ".tmp" in the same
/// directory (O_EXCL|O_NOFOLLOW, 0600, fsync, rename). mailbox_unavailable; nothing is left
/// behind on failure.
HelperResult<void> atomicWrite(std::string_view bytes, const std::string& destination);

/// The file's bytes; absent when it does not exist. invalid_request for a link, anything but a
/// regular file of the effective user, more than `maximum` bytes, or an open/read error.
HelperResult<std::optional<std::string>> boundedRead(const std::string& path,
                                                     std::size_t maximum = kBoundedReadMaximum);

/// A JSON number (not a boolean) that is an integer in int64 range: 1, 1.0 and 1e0 read as 1.
std::optional<std::int64_t> integer(const common::Json* value);
/// A JSON number (not a boolean) as a double.
std::optional<double> number(const common::Json* value);

}  // namespace courier
