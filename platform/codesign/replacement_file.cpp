#include "platform/codesign/replacement_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/paths.h"

namespace codesign {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

ReplacementFile::ReplacementFile(std::string target, std::string temporary, common::UniqueFd fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::string())),
      fd_(std::move(other.fd_)) {}

ReplacementFile::~ReplacementFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<ReplacementFile> ReplacementFile::create(const std::string& target) {
  std::string pattern = common::joinPath(common::parentPath(target),
                                         "." + common::lastComponent(target) + ".sign-XXXXXX");
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return common::fail(errnoText("cannot create a file beside " + target));
  return ReplacementFile(target, pattern, common::UniqueFd(fd));
}

Result<void> ReplacementFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return common::fail(errnoText("cannot write " + temporary_));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> ReplacementFile::commit(mode_t mode) {
  if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0) {
    return common::fail(errnoText("cannot write " + temporary_));
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return common::fail(errnoText("cannot replace " + target_));
  }
  temporary_.clear();
  fd_.reset();
  return {};
}

}  // namespace codesign
