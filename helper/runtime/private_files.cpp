#include "helper/runtime/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "common/atomic_write.h"
#include "common/json_number.h"
#include "common/paths.h"
#include "common/unique_fd.h"
#include "helper/runtime/mailbox_formats.h"

namespace courier {
namespace {

constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::size_t kReadChunk = 8192;

// mkdir -p: every missing component is created 0700; one that exists is no error here (the
// caller's lstat decides whether the last one is acceptable).
bool makeDirectoryChain(const std::string& path) {
  std::string current;
  std::size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    current = path.substr(0, end);
    if (end > start && ::mkdir(current.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

HelperResult<void> createPrivateDirectory(const std::string& path) {
  std::string standardized = common::standardizePath(path);
  if (!makeDirectoryChain(standardized)) return common::fail(failure(code::helperFailed));
  struct stat info{};
  if (::lstat(standardized.c_str(), &info) != 0 || info.st_uid != ::geteuid() ||
      !S_ISDIR(info.st_mode)) {
    return common::fail(failure(code::mailboxUnavailable));
  }
  // lstat showed a real directory, so chmod cannot be redirected through a link here.
  if (::chmod(standardized.c_str(), kPrivateDirectoryMode) != 0) {
    return common::fail(failure(code::mailboxUnavailable));
  }
  return {};
}

HelperResult<void> atomicWrite(std::string_view bytes, const std::string& destination) {
  if (!common::atomicReplace(bytes, destination, kPrivateFileMode)) {
    return common::fail(failure(code::mailboxUnavailable));
  }
  return {};
}

HelperResult<std::optional<std::string>> boundedRead(const std::string& path, std::size_t maximum) {
  // O_NONBLOCK so that a FIFO planted under the name cannot hang the open.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return common::fail(failure(code::invalidRequest));
  }
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      static_cast<std::uintmax_t>(info.st_size) > maximum) {
    return common::fail(failure(code::invalidRequest));
  }
  // Asking for one byte beyond the limit shows a file that grew after the fstat.
  const std::size_t limit = maximum + 1;
  std::string content;
  std::array<char, kReadChunk> buffer;
  while (true) {
    if (content.size() >= limit) return common::fail(failure(code::invalidRequest));
    const std::size_t wanted = std::min(buffer.size(), limit - content.size());
    ssize_t got = ::read(fd.get(), buffer.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return common::fail(failure(code::invalidRequest));
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
    // A short read of a regular file is its end: no extra read just to see zero bytes.
    if (static_cast<std::size_t>(got) < wanted) break;
  }
  return std::optional<std::string>(std::move(content));
}

std::optional<std::int64_t> integer(const common::Json* value) { return common::jsonInteger(value); }

std::optional<double> number(const common::Json* value) { return common::jsonNumber(value); }

}  // namespace courier
