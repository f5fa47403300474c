#pragma once
// Signatures of single executables, appended after the program's own bytes, where the loader
// never looks:
//   [program bytes][record][footer: "LGCSIG01", record length as 8 bytes little-endian]
// The record (signature_record.h) holds the SHA-256 of the program bytes as
// {"sha256":"<hex>"}. A copy of the file keeps its signature.

#include <string>

#include "platform/codesign/signing_information.h"
#include "platform/codesign/signing_key.h"

namespace codesign {

/// Signs the regular file at `path` (links followed) with `identifier`, with `key` or ad hoc
/// when it is null, replacing any earlier signature. The file is replaced atomically and
/// keeps its permission bits.
Result<void> signExecutable(const std::string& path, const std::string& identifier,
                            const SigningKey* key);

/// The signing information of the executable at `path` (links followed) when its signature
/// is valid: the digest matches and, when signed with a key, the signature verifies and the
/// team is the key's.
Result<SigningInformation> verifyExecutable(const std::string& path);

}  // namespace codesign
