#pragma once
// A bounded read of a regular file that a FIFO or device in its place cannot block.

#include <cstddef>
#include <string>

#include "common/result.h"

namespace common {

enum class RegularFileReadError {
  unopenable,  // open or fstat failed, or the file is not a regular file
  readFailed,  // read(2) reported an error
  tooLarge,    // more than the limit
};

/// Opens `path` read-only and non-blocking (a final link is followed, so a FIFO never blocks
/// and is refused by its type), checks it is a regular file, and reads at most `limit` bytes.
/// The descriptor is closed on every path. Blocks on the file system.
Result<std::string, RegularFileReadError> readRegularFile(const std::string& path,
                                                                  std::size_t limit);

}  // namespace common
