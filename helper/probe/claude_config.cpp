#include "helper/probe/claude_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "common/unicode.h"
#include "common/unique_fd.h"
#include "helper/probe/reason_codes.h"

namespace courier {

namespace {

constexpr std::size_t kMaxAccountIdBytes = 256;
constexpr std::size_t kMaxOptionalBytes = 512;
constexpr std::array<std::string_view, 3> kOptionalMembers = {"emailAddress", "organizationType",
                                                              "organizationRateLimitTier"};

// Up to `limit` bytes of `fd`, or absent on a read error.
std::optional<std::string> readUpTo(int fd, std::size_t limit) {
  std::string bytes;
  std::array<char, 65536> chunk;
  while (bytes.size() < limit) {
    std::size_t want = std::min(chunk.size(), limit - bytes.size());
    ssize_t n = ::read(fd, chunk.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

common::Result<common::Json, ClaudeProbe::Failure> readConfig(const std::string& path) {
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return failWith(reason::kConfigUnreadable);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return failWith(reason::kConfigUnreadable);
  }
  auto bytes = readUpTo(fd.get(), kMaxConfigBytes + 1);
  if (!bytes) return failWith(reason::kConfigUnreadable);
  if (bytes->size() > kMaxConfigBytes) return failWith(reason::kConfigTooLarge);
  auto config = common::parseJsonObject(*bytes);
  if (!config) return failWith(reason::kConfigUnreadable);
  return std::move(*config);
}

common::Result<AccountIdentity, ClaudeProbe::Failure> account(const common::Json& config) {
  const common::Json* oauth = common::member(config, "oauthAccount");
  if (oauth == nullptr || !oauth->is_object()) return failWith(reason::kAccountMissing);
  auto uuid = safeString(common::member(*oauth, "accountUuid"), kMaxAccountIdBytes);
  if (!uuid) return failWith(reason::kAccountMissing);
  AccountIdentity identity = {{"accountUuid", *uuid}};
  for (auto key : kOptionalMembers) {
    if (auto value = safeString(common::member(*oauth, key), kMaxOptionalBytes)) {
      identity.emplace(std::string(key), *value);
    }
  }
  return identity;
}

std::optional<std::string> safeString(const common::Json* value, std::size_t maximum) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty() || text.size() > maximum || common::containsControlCharacter(text)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace courier
