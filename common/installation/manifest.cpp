#include "common/installation/manifest.h"

#include "common/json.h"
#include "common/json_number.h"
#include "common/mailbox/mailbox_keys.h"

namespace installation {
namespace {

constexpr std::string_view kConfigPath = "configPath";
constexpr std::string_view kProvider = "provider";
constexpr std::string_view kSchemaVersion = mailbox::key::schemaVersion;

// A missing key and a value of another type give the same empty result, so decode cannot tell them
// apart.
std::optional<std::string> stringMember(const common::Json& object, std::string_view key) {
  const common::Json* value = common::member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::optional<std::string> Manifest::encode() const {
  // Each inner pair starts with a string, which makes nlohmann build an object here rather than an
  // array of arrays.
  common::Json document = {{std::string(kConfigPath), configPath},
                           {std::string(kProvider), provider},
                           {std::string(kSchemaVersion), schemaVersion}};
  return common::dumpJson(document);
}

std::optional<Manifest> Manifest::decode(std::string_view text) {
  auto document = common::parseJsonObject(text);
  if (!document) return std::nullopt;
  auto configPath = stringMember(*document, kConfigPath);
  auto provider = stringMember(*document, kProvider);
  auto schemaVersion = common::jsonInteger(common::member(*document, kSchemaVersion));
  if (!configPath || !provider || !schemaVersion) return std::nullopt;
  return Manifest{std::move(*configPath), std::move(*provider), *schemaVersion};
}

}  // namespace installation
