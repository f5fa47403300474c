#pragma once
// Replacing a file in one step, so a reader sees the old content or the new, never a part.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace common {

/// Writes `bytes` to "." + name + "." + upper-case UUID + ".tmp" beside `destination`
/// (O_EXCL|O_NOFOLLOW|O_CLOEXEC, created with `mode`), fsyncs it and renames it over
/// `destination`. False on any failure, with nothing left behind. Blocks on the file system.
bool atomicReplace(std::string_view bytes, const std::string& destination, mode_t mode = 0600);

}  // namespace common
