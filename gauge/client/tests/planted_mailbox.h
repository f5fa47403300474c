#pragma once
// A mailbox whose files a test writes itself, standing in for the helper: requests and
// responses planted by rename, as the two sides replace them, and the installation's own
// files that tell the client a helper is installed. The mailbox and its files are the test's
// own user's (0700, 0600), as an in-process client expects of its helper.

#include <optional>
#include <string>

#include "common/json.h"
#include "tests/support/test_support.h"

namespace gaugetest {

/// The helper's usage document of the fake's sample usage, completed at `completedAtMs`.
/// `utilization` replaces the sample's sanitized usage when given (JSON text).
common::Json usageDocument(double completedAtMs,
                           const std::string& email = "sample.user@example.com",
                           const std::optional<std::string>& utilization = std::nullopt);

class PlantedMailbox {
 public:
  /// With `installed`, the manifest and the agent description an install leaves.
  explicit PlantedMailbox(bool installed = true);

  std::string mailbox() const { return dir_ / "mailbox"; }
  /// The home directory holding the installation's agent description.
  std::string home() const { return dir_ / "home"; }
  /// Removes the manifest and the agent description, as an uninstall does; the mailbox and
  /// its answers stay.
  void uninstall();
  std::string file(const std::string& name) const { return mailbox() + "/" + name; }
  /// A path beside the mailbox.
  std::string beside(const std::string& name) const { return dir_ / name; }

  void plantRequest(const std::string& id, double requestedAtMs);
  void plantReading(const std::string& id, const common::Json& document);
  void plantReading(const std::string& id, double completedAtMs,
                    const std::string& email = "sample.user@example.com");
  void plantFailure(const std::string& id, const std::string& code);
  /// Replaces `name` in the mailbox in one step.
  void plant(const std::string& name, const common::Json& content);

  std::optional<common::Json> request() const;
  /// request.json's requestId, or "" when there is none.
  std::string requestId() const;

 private:
  testsupport::TempDir dir_{"gauge-mailbox"};
};

}  // namespace gaugetest
