#pragma once
// A temporary home for the programs under test, in a fresh directory (a TempDir) that also
// holds the test's own files beside the home: logs, a session bus, a private machine view.
// Paths inside the home are the installation's, so a program started with HOME=home() finds
// the same files an installed one would. Nothing is created but the directory itself.

#include <string>
#include <string_view>

#include "common/installation/installation_layout.h"
#include "tests/support/test_support.h"

namespace testsupport {

/// Where a TestHome's mailbox is.
enum class MailboxPlace {
  installed,  // where the installer hands it over: below the home
  beside,     // beside the home, for a test that hands it over itself and must not have a
              // program find it by default
};

class TestHome {
 public:
  explicit TestHome(const std::string& prefix = "lumo-home",
                    MailboxPlace mailbox = MailboxPlace::installed)
      : dir_(prefix), mailboxPlace_(mailbox) {}

  /// The directory holding the home and the test's own files.
  const std::string& path() const { return dir_.path(); }
  /// A path beside the home: path() + "/" + relative.
  std::string beside(const std::string& relative) const { return dir_ / relative; }
  std::string operator/(const std::string& relative) const { return beside(relative); }

  std::string home() const { return beside("home"); }
  /// A path inside the home.
  std::string inHome(std::string_view relative) const {
    return home() + "/" + std::string(relative);
  }
  /// The official program's configuration in the home.
  std::string config() const { return inHome(".claude.json"); }
  std::string mailbox() const {
    return mailboxPlace_ == MailboxPlace::installed ? inHome(installation::kMailboxRelativePath)
                                                    : beside("mailbox");
  }
  /// Where the install script copies the helper.
  std::string installDirectory() const { return inHome(installation::kInstallRelativePath); }
  std::string agentDirectory() const { return inHome(installation::kAgentDirectoryRelativePath); }
  std::string agentDescription() const {
    return inHome(installation::agentDescriptionRelativePath());
  }
  /// The helper's event log where the install script puts it when XDG_STATE_HOME is not set.
  std::string events() const { return inHome(".local/state/lumoGauge/logs/events.log"); }

 private:
  TempDir dir_;
  MailboxPlace mailboxPlace_;
};

}  // namespace testsupport
