/*
 * Passes the read on to the common helper and words its failure by cause: too large first,
 * otherwise the system error's text.
 */
#include "platform/codesign/bounded_read.h"

#include <cstring>

#include "common/regular_file.h"

namespace codesign {

Result<std::string> readBounded(int fd, std::size_t limit) {
  auto data = common::readBounded(fd, limit);
  if (data) return std::move(*data);
  if (data.error() == common::RegularFileReadError::tooLarge) {
    return common::fail(std::string("the file is too large"));
  }
  return common::fail(std::string("read failed: ") + std::strerror(data.error().systemError));
}

}  // namespace codesign
