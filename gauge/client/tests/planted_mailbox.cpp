#include "gauge/client/tests/planted_mailbox.h"

#include <filesystem>

#include "common/installation/installation_layout.h"
#include "common/installation/installed_files.h"
#include "common/installation/manifest.h"

#include "tests/fixtures/fake_claude/fake_claude_data.h"

namespace gaugetest {

using common::Json;

// Both account ids are the same, so the usage belongs to the signed-in account. The fetch is dated
// 100 ms before completion: 1772340000000 gives 1772339999900. Utilization text that does not
// parse becomes a default Json instead of stopping the test.
Json usageDocument(double completedAtMs, const std::string& email,
                   const std::optional<std::string>& utilization) {
  const std::string usage = utilization.value_or(std::string(fakeclaude::kSanitizedUtilization));
  return Json{{"schemaVersion", 1},
              {"source", "official_cli"},
              {"completedAtMs", completedAtMs},
              {"oauthAccount",
               {{"accountUuid", std::string(fakeclaude::kAccountUuid)}, {"emailAddress", email}}},
              {"cachedUsageUtilization",
               {{"accountUuid", std::string(fakeclaude::kAccountUuid)},
                {"fetchedAtMs", completedAtMs - 100},
                {"utilization", common::parseJson(usage).value_or(Json())}}}};
}

PlantedMailbox::PlantedMailbox(bool installed) {
  std::filesystem::create_directories(mailbox());
  std::filesystem::permissions(mailbox(), std::filesystem::perms::owner_all);
  if (!installed) return;
  testsupport::writeFile(installation::manifestPath(mailbox()),
                         *installation::Manifest{.configPath = home() + "/.claude.json"}.encode());
  testsupport::makeDirectories(home() + "/" +
                               std::string(installation::kAgentDirectoryRelativePath));
  // Only its presence counts here; the helper's own preparation writes the real one.
  testsupport::writeFile(installation::agentDescriptionPath(home()), "<plist/>");
}

void PlantedMailbox::uninstall() {
  std::filesystem::remove(installation::manifestPath(mailbox()));
  std::filesystem::remove(installation::agentDescriptionPath(home()));
}

void PlantedMailbox::plantRequest(const std::string& id, double requestedAtMs) {
  plant("request.json",
        Json{{"schemaVersion", 1}, {"requestId", id}, {"requestedAtMs", requestedAtMs}});
}

void PlantedMailbox::plantReading(const std::string& id, const Json& document) {
  plant("response.json",
        Json{{"schemaVersion", 1}, {"requestId", id}, {"succeeded", true}, {"result", document}});
}

void PlantedMailbox::plantReading(const std::string& id, double completedAtMs,
                                  const std::string& email) {
  plantReading(id, usageDocument(completedAtMs, email));
}

void PlantedMailbox::plantFailure(const std::string& id, const std::string& code) {
  plant("response.json",
        Json{{"schemaVersion", 1}, {"requestId", id}, {"succeeded", false}, {"errorCode", code}});
}

void PlantedMailbox::plant(const std::string& name, const Json& content) {
  const std::string staging = beside("staging-" + name);
  testsupport::writeOwnFile(staging, content.dump());
  std::filesystem::permissions(
      staging, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::rename(staging, file(name));
}

std::optional<Json> PlantedMailbox::request() const {
  auto text = testsupport::readFile(file("request.json"));
  // A missing file and one that does not parse both come back as nullopt, so callers can poll.
  return text ? common::parseJson(*text) : std::nullopt;
}

std::string PlantedMailbox::requestId() const {
  auto r = request();
  return r ? r->value("requestId", "") : "";
}

}  // namespace gaugetest
