/*
 * Turns a description of signed code into JSON text and back, refusing records that do not hold
 * together. encodeRecord adds the key's members first and then signs what is there; openRecord
 * checks the shape and leaves the team and signature to checkKey. Both directions build the signed
 * bytes through signedMessage, so a change to its output invalidates signatures already made.
 */
#include "platform/codesign/signature_record.h"

#include <set>

#include "common/unicode.h"
#include "platform/codesign/sha256.h"

namespace codesign {

namespace {

constexpr std::string_view kSignedPrefix = "lumo-codesign-v1\n";
constexpr std::size_t kMaxIdentifierBytes = 256;

Result<std::string> signedMessage(const common::Json& unsignedRecord) {
  // Dumping fails on strings that are not UTF-8, such as an identifier with stray bytes, so this
  // is where those are refused for keyed records.
  auto text = common::dumpJson(unsignedRecord);
  if (!text) return common::fail(std::string("the signed data is not valid UTF-8"));
  return std::string(kSignedPrefix) + *text;
}

const std::string* stringMember(const common::Json& object, std::string_view key) {
  const common::Json* value = common::member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// Only the members this format defines: anything more would be unsigned-looking data that a
// reader might trust.
bool hasOnlyKnownMembers(const common::Json& record) {
  static const std::set<std::string> kKnown = {"content",   "format",    "identifier",    "kind",
                                               "publicKey", "signature", "teamIdentifier"};
  // Looks at the top level only; names inside "content" are not checked here.
  for (const auto& [key, value] : record.items()) {
    if (!kKnown.count(key)) return false;
  }
  return true;
}

Result<SigningInformation> checkKey(const common::Json& record, const std::string& identifier) {
  const std::string* publicKeyHex = stringMember(record, "publicKey");
  const std::string* signature = stringMember(record, "signature");
  const std::string* team = stringMember(record, "teamIdentifier");
  if (!publicKeyHex) {
    // contains() also sees members of the wrong type. A record with "publicKey":5 gives a null
    // publicKeyHex but is still refused here, rather than passing as ad hoc.
    if (record.contains("publicKey") || record.contains("signature") ||
        record.contains("teamIdentifier")) {
      return common::fail(std::string("an ad hoc signature carries a key, team or signature"));
    }
    return SigningInformation{identifier, std::nullopt};
  }
  PublicKey publicKey{};
  if (!fromHex(*publicKeyHex, publicKey.data(), publicKey.size()) || !signature || !team) {
    return common::fail(std::string("the signature record is malformed"));
  }
  // The team is recomputed from the key, so a record cannot pair its own key with someone else's
  // team.
  if (*team != teamIdentifierFor(publicKey)) {
    return common::fail("the team identifier " + *team + " is not the signing key's");
  }
  common::Json unsignedRecord = record;
  // The signature cannot cover itself. The remaining members are dumped afresh, so the check runs
  // over the parsed values and not over the text as received.
  unsignedRecord.erase("signature");
  auto message = signedMessage(unsignedRecord);
  if (!message) return common::fail(message.error());
  if (!verifySignature(publicKey, *message, *signature)) {
    return common::fail(std::string("the signature does not verify"));
  }
  return SigningInformation{identifier, *team};
}

}  // namespace

bool isValidIdentifier(std::string_view identifier) {
  return !identifier.empty() && identifier.size() <= kMaxIdentifierBytes &&
         !common::containsWhitespaceOrControl(identifier);
}

Result<std::string> encodeRecord(std::string_view kind, const std::string& identifier,
                                 const common::Json& content, const SigningKey* key) {
  if (!isValidIdentifier(identifier)) {
    return common::fail("not a signing identifier: \"" + identifier + "\"");
  }
  common::Json record = {
      {"content", content}, {"format", 1}, {"identifier", identifier}, {"kind", std::string(kind)}};
  if (key) {
    // The key and team go in before signedMessage runs so that the signature covers them;
    // "signature" is added last.
    record["publicKey"] = toHex(key->publicKey().data(), key->publicKey().size());
    record["teamIdentifier"] = key->teamIdentifier();
    auto message = signedMessage(record);
    if (!message) return common::fail(message.error());
    record["signature"] = key->sign(*message);
  }
  auto text = common::dumpJson(record);
  if (!text) return common::fail(std::string("the signed data is not valid UTF-8"));
  return *text;
}

Result<OpenedRecord> openRecord(std::string_view kind, std::string_view text) {
  auto record = common::parseJsonObject(text);
  if (!record || !hasOnlyKnownMembers(*record)) {
    return common::fail(std::string("the signature record is malformed"));
  }
  const common::Json* format = common::member(*record, "format");
  const std::string* recordKind = stringMember(*record, "kind");
  const std::string* identifier = stringMember(*record, "identifier");
  const common::Json* content = common::member(*record, "content");
  // The type test comes before the comparison because 1.0 would compare equal to 1. Matching the
  // kind stops a record made for an executable from being accepted for a bundle.
  if (!format || !format->is_number_unsigned() || *format != 1 || !recordKind ||
      *recordKind != kind || !identifier || !isValidIdentifier(*identifier) || !content) {
    return common::fail(std::string("the signature record is malformed"));
  }
  auto information = checkKey(*record, *identifier);
  if (!information) return common::fail(information.error());
  return OpenedRecord{*information, *content};
}

}  // namespace codesign
