#pragma once
// The common bounded read of a descriptor, with its errors as this subsystem's messages.

#include <cstddef>
#include <string>

#include "platform/codesign/signing_information.h"

namespace codesign {

/// Everything from the descriptor's offset to end of file; fails on a read error or when
/// there are more than `limit` bytes.
Result<std::string> readBounded(int fd, std::size_t limit);

}  // namespace codesign
