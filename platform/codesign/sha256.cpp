/*
 * Hashes descriptors and byte ranges with libsodium and converts raw bytes to and from hex. Both
 * descriptor functions feed blocks of up to 64 KiB through one Sha256 and end with finishHex.
 * digestPrefix reads by position and leaves the descriptor's offset alone, while digestToEnd
 * advances it until read returns zero.
 */
#include "platform/codesign/sha256.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace codesign {

Sha256::Sha256() {
  crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

std::string Sha256::finishHex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, digest);
  return toHex(digest, sizeof digest);
}

namespace {

// write may accept only part of the data, so the loop continues with the rest; an interrupted call
// is repeated.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<std::string> digestPrefix(int fd, unsigned long long length, int copyTo) {
  Sha256 sha;
  std::vector<char> buffer(1 << 16);
  unsigned long long offset = 0;
  while (offset < length) {
    // The last block is cut to what remains: a length of 150000 is read as 65536, 65536 and 18928
    // bytes if no read falls short.
    std::size_t want =
        static_cast<std::size_t>(std::min<unsigned long long>(buffer.size(), length - offset));
    ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::fail(std::string("read failed: ") + std::strerror(errno));
    // End of file before `length` is a failure, so a truncated file does not yield a digest of
    // fewer bytes.
    if (n == 0) return common::fail(std::string("the file is shorter than its signature says"));
    sha.update({buffer.data(), static_cast<std::size_t>(n)});
    if (copyTo >= 0 && !writeAll(copyTo, buffer.data(), static_cast<std::size_t>(n))) {
      return common::fail(std::string("write failed: ") + std::strerror(errno));
    }
    offset += static_cast<unsigned long long>(n);
  }
  return sha.finishHex();
}

Result<std::string> digestToEnd(int fd) {
  Sha256 sha;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return common::fail(std::string("read failed: ") + std::strerror(errno));
    if (n == 0) return sha.finishHex();
    sha.update({buffer.data(), static_cast<std::size_t>(n)});
  }
}

std::string toHex(const unsigned char* bytes, std::size_t size) {
  // sodium_bin2hex also writes a terminating NUL, which needs room and is then dropped: 32 bytes
  // take a buffer of 65 characters and leave 64.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

bool fromHex(std::string_view hex, unsigned char* bytes, std::size_t size) {
  // Requiring the exact length up front rules out odd digit counts and short values; 32 bytes need
  // 64 digits.
  if (hex.size() != size * 2) return false;
  for (char c : hex) {
    // sodium_hex2bin accepts upper case too; the stored form is lower case only, so that a
    // value has exactly one spelling.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  std::size_t written = 0;
  return sodium_hex2bin(bytes, size, hex.data(), hex.size(), nullptr, &written, nullptr) == 0 &&
         written == size;
}

}  // namespace codesign
