/*
 * Makes, stores and uses Ed25519 keys through libsodium. A key grows from its 32-byte seed alone,
 * so save() writes just the seed and load() rebuilds the rest through the constructor. Entry
 * points that can run before a key exists call initializeSodium themselves; sign() relies on the
 * constructor having done so.
 */
#include "platform/codesign/signing_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/unique_fd.h"
#include "platform/codesign/bounded_read.h"
#include "platform/codesign/sha256.h"

namespace codesign {

namespace {

constexpr std::string_view kKeyFilePrefix = "lumo-ed25519-seed ";
// Far above what save() writes: 18 characters of prefix, 64 of hex and a newline make 83 bytes.
constexpr std::size_t kKeyFileLimit = 4096;

// Reads errno, so call it before anything else can change it.
std::string errnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

void initializeSodium() {
  // sodium_init is idempotent and thread-safe; failing means no usable random source, and no
  // signature could be trusted or made.
  if (sodium_init() < 0) std::abort();
}

std::string teamIdentifierFor(const PublicKey& publicKey) {
  initializeSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, publicKey.data(), publicKey.size());
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string team;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char byte : digest) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    // Takes five bits at a time from the top of the unread ones. The first byte gives one
    // character and leaves 3 bits; the second makes that 11, giving two more. Ten characters need
    // 50 bits, so the loop ends in the seventh byte. Old bits shifted out of buffer are already
    // used.
    while (bits >= 5 && team.size() < 10) {
      team.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
    if (team.size() == 10) break;
  }
  return team;
}

bool verifySignature(const PublicKey& publicKey, std::string_view message,
                     std::string_view signatureHex) {
  initializeSodium();
  unsigned char signature[crypto_sign_BYTES];
  // Bad hex or a wrong length counts as a signature that does not verify, not as a separate error.
  if (!fromHex(signatureHex, signature, sizeof signature)) return false;
  return crypto_sign_verify_detached(signature,
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), publicKey.data()) == 0;
}

SigningKey::SigningKey(const unsigned char* seed) {
  initializeSodium();
  // The caller's seed must hold crypto_sign_SEEDBYTES bytes; it is copied, so the caller can wipe
  // its own.
  std::memcpy(seed_.data(), seed, seed_.size());
  crypto_sign_seed_keypair(publicKey_.data(), secretKey_.data(), seed_.data());
}

SigningKey::~SigningKey() {
  sodium_memzero(seed_.data(), seed_.size());
  sodium_memzero(secretKey_.data(), secretKey_.size());
}

SigningKey SigningKey::generate() {
  initializeSodium();
  unsigned char seed[crypto_sign_SEEDBYTES];
  randombytes_buf(seed, sizeof seed);
  SigningKey key(seed);
  sodium_memzero(seed, sizeof seed);
  return key;
}

Result<SigningKey> SigningKey::load(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat below then
  // refuses it.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return common::fail(errnoText("cannot open key file", path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return common::fail("not a key file: " + path);
  }
  auto text = readBounded(fd.get(), kKeyFileLimit);
  if (!text) return common::fail("cannot read key file " + path + ": " + text.error());
  std::string_view content(*text);
  // Drops one newline at most; a second would fail as hex.
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  unsigned char seed[crypto_sign_SEEDBYTES];
  bool parsed =
      content.substr(0, kKeyFilePrefix.size()) == kKeyFilePrefix &&
      fromHex(content.substr(std::min(content.size(), kKeyFilePrefix.size())), seed, sizeof seed);
  // content points into this buffer and must not be read after the wipe.
  sodium_memzero(text->data(), text->size());
  if (!parsed) return common::fail("not a key file: " + path);
  SigningKey key(seed);
  sodium_memzero(seed, sizeof seed);
  return key;
}

Result<void> SigningKey::save(const std::string& path) const {
  common::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return common::fail(errnoText("cannot create key file", path));
  std::string line = std::string(kKeyFilePrefix) + toHex(seed_.data(), seed_.size()) + "\n";
  // The mode is set before the secret is written, and a short write counts as failure.
  bool written = ::fchmod(fd.get(), 0600) == 0 &&
                 ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                 ::fsync(fd.get()) == 0;
  sodium_memzero(line.data(), line.size());
  if (!written) {
    // Built before unlink, which may change errno.
    std::string message = errnoText("cannot write key file", path);
    ::unlink(path.c_str());
    return common::fail(message);
  }
  return {};
}

std::string SigningKey::sign(std::string_view message) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secretKey_.data());
  return toHex(signature, sizeof signature);
}

}  // namespace codesign
