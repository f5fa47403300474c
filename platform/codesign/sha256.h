#pragma once
// Streaming SHA-256 over libsodium, with the lower-case hex form the signatures store.

#include <sodium.h>

#include <string>
#include <string_view>

#include "platform/codesign/signing_information.h"

namespace codesign {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  /// The digest as 64 lower-case hex digits. Call once.
  std::string finishHex();

 private:
  crypto_hash_sha256_state state_{};
};

/// Hashes the first `length` bytes of `fd` (read from offset 0 with pread) and, when `copyTo`
/// is a descriptor, writes them there too. Fails when the file is shorter or a read or write
/// fails.
Result<std::string> digestPrefix(int fd, unsigned long long length, int copyTo = -1);

/// Hashes `fd` from its current offset to end of file.
Result<std::string> digestToEnd(int fd);

/// Lower-case hex of raw bytes, and back: fromHex succeeds only for exactly `size` bytes
/// written as lower-case hex.
std::string toHex(const unsigned char* bytes, std::size_t size);
bool fromHex(std::string_view hex, unsigned char* bytes, std::size_t size);

}  // namespace codesign
