#pragma once
// Ed25519 signing keys, the team identifier a public key proves, and signature checks.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/codesign/signing_information.h"

namespace codesign {

using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

/// The 10-character team identifier of a public key: the first 10 characters of the
/// upper-case RFC 4648 base32 form of the key's SHA-256. A signature can only claim the team
/// its key proves.
std::string teamIdentifierFor(const PublicKey& publicKey);

/// Whether `signatureHex` is a valid Ed25519 signature by `publicKey` over `message`.
bool verifySignature(const PublicKey& publicKey, std::string_view message,
                     std::string_view signatureHex);

/// A secret signing key, wiped from memory when it goes. Key files hold one line:
/// "lumo-ed25519-seed " and the 32-byte seed in lower-case hex.
class SigningKey {
 public:
  /// A fresh random key.
  static SigningKey generate();
  /// Reads a key file written by save().
  static Result<SigningKey> load(const std::string& path);
  /// Writes a new key file with mode 0600; never replaces an existing file.
  Result<void> save(const std::string& path) const;

  SigningKey(const SigningKey& other) = default;
  SigningKey& operator=(const SigningKey& other) = default;
  ~SigningKey();

  const PublicKey& publicKey() const { return publicKey_; }
  std::string teamIdentifier() const { return teamIdentifierFor(publicKey_); }
  /// The detached signature over `message`, in hex.
  std::string sign(std::string_view message) const;

 private:
  explicit SigningKey(const unsigned char* seed);
  std::array<unsigned char, crypto_sign_SEEDBYTES> seed_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey_{};
  PublicKey publicKey_{};
};

/// libsodium's one-time set-up; safe to call from any thread, any number of times.
void initializeSodium();

}  // namespace codesign
