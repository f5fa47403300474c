// The hand-over for real: a private session bus, the fake main application owning its name,
// and a desktop entry in a private XDG data directory whose Exec records its argument.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/session_bus.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may start the daemon and the launched program slowly, and each
// wait ends as soon as its condition holds.
constexpr auto kPatience = 30s;

enum class Owner { none, serving, refusing };
// What stands at the mailbox's path when the hand-over starts.
enum class Planted { privateDirectory, nothing, linkToPrivateDirectory, groupWritableDirectory };

struct HandoverCase {
  std::string name;
  friend void PrintTo(const HandoverCase& row, std::ostream* out) { *out << row.name; }
  bool bus;
  Owner owner;
  bool desktopEntry;
  std::string outcome;
  bool openedByBus;
  bool launchedByEntry;
  Planted mailbox = Planted::privateDirectory;
};

const std::vector<HandoverCase> kHandoverCases = {
    {"running_instance_asked_before_desktop_entry", true, Owner::serving, true, "ok", true, false},
    {"open_error_is_app_missing", true, Owner::refusing, true, "appMissing", false, false},
    {"desktop_entry_when_nothing_runs", true, Owner::none, true, "ok", false, true},
    {"desktop_entry_without_session_bus", false, Owner::none, true, "ok", false, true},
    {"nothing_found_is_app_missing", true, Owner::none, false, "appMissing", false, false},
    {.name = "missing_mailbox_not_handed_over",
     .bus = true,
     .owner = Owner::serving,
     .desktopEntry = true,
     .outcome = "installFailed",
     .openedByBus = false,
     .launchedByEntry = false,
     .mailbox = Planted::nothing},
    {.name = "linked_mailbox_not_handed_over",
     .bus = true,
     .owner = Owner::serving,
     .desktopEntry = true,
     .outcome = "installFailed",
     .openedByBus = false,
     .launchedByEntry = false,
     .mailbox = Planted::linkToPrivateDirectory},
    {.name = "group_writable_mailbox_not_handed_over",
     .bus = false,
     .owner = Owner::none,
     .desktopEntry = true,
     .outcome = "installFailed",
     .openedByBus = false,
     .launchedByEntry = false,
     .mailbox = Planted::groupWritableDirectory},
};

class MailboxHandover : public ::testing::TestWithParam<HandoverCase> {
 protected:
  std::string startBus() {
    auto bus = testsupport::startSessionBus(dir_.path(), dir_ / "no-services", false, kPatience);
    // Keeps the daemon in the fixture, so it lasts beyond this call.
    bus_ = std::move(bus.daemon);
    return bus.address;
  }

  void startMainApplication(const std::string& address, Owner owner) {
    const char* mode = owner == Owner::serving ? "serve" : "refuse";
    mainApp_ = testsupport::Process::start({FAKE_MAIN_APP, mode, dir_ / "opened"},
                                           {"DBUS_SESSION_BUS_ADDRESS=" + address}, {});
    // Without this wait the probe could run before the name is taken and go to the desktop entry
    // instead.
    EXPECT_TRUE(testsupport::eventually(
        [&] { return testsupport::readFile(dir_ / "opened.ready").has_value(); }, kPatience))
        << "the fake main application did not take its name";
  }

  void writeDesktopEntry() {
    testsupport::makeDirectories(dir_ / "data/applications");
    // GIO looks for the entry in the applications folder of a data directory and puts the mailbox
    // in place of %u.
    testsupport::writeFile(
        dir_ / "data/applications/com.brenlo.lumoGauge.desktop",
        "[Desktop Entry]\nType=Application\nName=lumoGauge\nExec=" + std::string(FAKE_MAIN_APP) +
            " record " + dir_ / "launched" + " %u\n");
  }

  std::string probe(const std::string& address) {
    testsupport::makeDirectories(dir_ / "data-home");
    testsupport::makeDirectories(dir_ / "data");
    const std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "HOME=" + dir_.home(), "XDG_DATA_HOME=" + dir_ / "data-home",
        "XDG_DATA_DIRS=" + dir_ / "data", "DBUS_SESSION_BUS_ADDRESS=" + address};
    const int code = testsupport::runToCompletion({HANDOVER_PROBE, dir_.mailbox()}, environment,
                                                  {.stdoutPath = dir_ / "probe"}, false);
    EXPECT_EQ(code, 0);
    auto printed = testsupport::readFile(dir_ / "probe").value_or("");
    return printed.substr(0, printed.find('\n'));
  }

  void plantMailbox(Planted planted) {
    const std::string parent = std::filesystem::path(dir_.mailbox()).parent_path();
    testsupport::makeDirectories(parent);
    switch (planted) {
      case Planted::nothing:
        return;
      case Planted::privateDirectory:
        makePrivateDirectory(dir_.mailbox(), 0700);
        return;
      case Planted::linkToPrivateDirectory:
        makePrivateDirectory(parent + "/elsewhere", 0700);
        ASSERT_EQ(::symlink((parent + "/elsewhere").c_str(), dir_.mailbox().c_str()), 0);
        return;
      case Planted::groupWritableDirectory:
        makePrivateDirectory(dir_.mailbox(), 0770);
        return;
    }
  }

  static void makePrivateDirectory(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  testsupport::TestHome dir_{"lumo-handover"};
  std::optional<testsupport::Process> bus_;
  std::optional<testsupport::Process> mainApp_;
};

TEST_P(MailboxHandover, ReachesTheMainApplication) {
  const auto& row = GetParam();
  const std::string address = row.bus ? startBus() : "unix:path=" + dir_ / "no-bus";
  if (row.owner != Owner::none) startMainApplication(address, row.owner);
  if (row.desktopEntry) writeDesktopEntry();
  plantMailbox(row.mailbox);

  EXPECT_EQ(probe(address), row.outcome);

  const auto opened = testsupport::readFile(dir_ / "opened");
  if (row.openedByBus) {
    EXPECT_EQ(opened, "file://" + dir_.mailbox() + "\n");
  } else {
    EXPECT_FALSE(opened.has_value());
  }
  if (row.launchedByEntry) {
    ASSERT_TRUE(testsupport::eventually(
        [&] { return testsupport::readFile(dir_ / "launched").has_value(); }, kPatience))
        << "the desktop entry's program did not run";
    // GIO hands a local file to %u as its path.
    EXPECT_EQ(testsupport::readFile(dir_ / "launched"), dir_.mailbox() + "\n");
    EXPECT_TRUE(testsupport::eventually(
        [&] { return testsupport::processesMatching(dir_ / "launched").empty(); }, kPatience))
        << "the desktop entry's program is still running";
  } else {
    EXPECT_FALSE(testsupport::readFile(dir_ / "launched").has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(All, MailboxHandover, ::testing::ValuesIn(kHandoverCases),
                         testsupport::CaseName());

}  // namespace
