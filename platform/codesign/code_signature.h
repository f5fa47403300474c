#pragma once
// Code signatures on this platform: the validity of the code at a path (a bundle directory or
// a single executable) and what its signature says. Executables carry their signature after
// their own bytes (executable_signature.h), bundles a seal of everything below "Contents"
// (bundle_seal.h). Signed with a key, the team identifier is the key's; ad hoc (no key), only
// digests and no team.

#include <string>

#include "platform/codesign/signing_information.h"
#include "platform/codesign/signing_key.h"

namespace codesign {

/// The signing information of the code at `path` when its signature is valid: a directory is
/// checked as a bundle, anything else as an executable. Blocking file reads; any thread.
Result<SigningInformation> verifyCode(const std::string& path);

/// Signs the code at `path` (a bundle directory or an executable file) with `identifier`, with
/// `key` or ad hoc when it is null. Sign a bundle's executables before the bundle, since the
/// seal covers their bytes.
Result<void> signCode(const std::string& path, const std::string& identifier,
                      const SigningKey* key);

}  // namespace codesign
