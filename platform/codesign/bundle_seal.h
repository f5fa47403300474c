#pragma once
// Seals of bundle directories: "Contents/_CodeSignature/CodeResources" holds a signed record
// (signature_record.h) whose content lists every entry below "Contents" except the seal:
//   {"files":{"Contents/Info.plist":{"sha256":"<hex>"},"Contents/x":{"symlink":"MacOS/y"}}}
// A symbolic link is sealed as its target text; a link that leads out of "Contents" (absolute,
// or whose chain, resolved through the links it meets, climbs above it) cannot be sealed and
// does not verify. Directories are walked, not listed. Any added, removed or changed entry
// breaks the seal.

#include <string>

#include "platform/codesign/signing_information.h"
#include "platform/codesign/signing_key.h"

namespace codesign {

/// Writes the seal of the bundle rooted at `bundle` (creating "_CodeSignature" when needed),
/// with `key` or ad hoc when it is null.
Result<void> sealBundle(const std::string& bundle, const std::string& identifier,
                        const SigningKey* key);

/// The signing information of the bundle rooted at `bundle` when its seal is valid and every
/// entry below "Contents" is the one sealed.
Result<SigningInformation> verifyBundle(const std::string& bundle);

}  // namespace codesign
