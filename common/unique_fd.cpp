/*
 * Closes a held descriptor before replacing it, and hands both new pipe ends straight to owners.
 */
#include "common/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

namespace common {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::optional<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace common
