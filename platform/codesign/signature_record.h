#pragma once
// The signed record both formats carry: what is signed (identifier, optional team and public
// key, the digests of the covered bytes) and the Ed25519 signature over all of it.
//
// The record is compact JSON with sorted keys:
//   {"content":<digests>,"format":1,"identifier":"...","kind":"executable"|"bundle",
//    "publicKey":"<hex>","signature":"<hex>","teamIdentifier":"..."}
// The last three are present together (signed with a key) or not at all (ad hoc). The
// signature covers "lumo-codesign-v1\n" followed by the record without "signature".

#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/codesign/signing_information.h"
#include "platform/codesign/signing_key.h"

namespace codesign {

/// A signing identifier: non-empty, at most 256 bytes of UTF-8 without white space or
/// control characters.
bool isValidIdentifier(std::string_view identifier);

/// The record text for `content`, signed with `key`, or ad hoc when `key` is null.
Result<std::string> encodeRecord(std::string_view kind, const std::string& identifier,
                                 const common::Json& content, const SigningKey* key);

struct OpenedRecord {
  SigningInformation information;
  common::Json content;
};

/// Parses a record of `kind`, checks its shape and, when it names a key, the signature and
/// that the team is the key's. The content's digests are the caller's to compare.
Result<OpenedRecord> openRecord(std::string_view kind, std::string_view text);

}  // namespace codesign
