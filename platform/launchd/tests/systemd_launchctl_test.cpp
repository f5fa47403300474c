// launchctl against a real user systemd (a private one per test, see
// tests/support/systemd_user_manager.h): what the unit file says must reach the program byte
// for byte, and bootout must leave no unit behind.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/systemd_user_manager.h"
#include "tests/support/test_support.h"

namespace launchd {
namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::readFile;

// Text for an XML property list <string>.
std::string xmlText(const std::string& text) {
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  // Quotes, backslashes and newlines go through as they are: inside element text they are not
  // markup.
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

class SystemdLaunchctl : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and gtest then leaves out the test body, so manager_ may stay
    // null here without a test using it.
    std::string reason = testsupport::SystemdUserManager::unavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    testsupport::makeDirectories(home_);
    manager_ = std::make_unique<testsupport::SystemdUserManager>(home_);
    ASSERT_TRUE(manager_->running());
  }

  // launchctl in the installer's closed environment: HOME only.
  int launchctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {LAUNCHCTL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::runToCompletion(manager_->inNamespace(argv), {"HOME=" + home_}, {}, false);
  }

  std::string uid() const { return std::to_string(testsupport::runUser().uid); }

  // The order of these members matters: home_ is built from dir_, and manager_, declared last, is
  // destroyed first, while its home directory still exists.
  testsupport::TempDir dir_{"systemd-launchctl-test"};
  std::string home_ = dir_ / "home";
  std::unique_ptr<testsupport::SystemdUserManager> manager_;
};

TEST_F(SystemdLaunchctl, ArgumentsAndEnvironmentReachTheProgramUnchanged) {
  // Text that a systemd command line would change if it were written raw: "100%n" holds a
  // specifier, "$HOME" and "${X}" are variables, a lone ";" separates commands, and the empty
  // argument could get lost.
  const std::vector<std::string> arguments = {
      "two words", "100%n", "$HOME", "${X}", "say \"hi\" \\ 'there'", "line\nbreak", ";", ""};
  const std::string tricky = "a $b %c \"d\" \\e\nf";
  std::string out = dir_ / "out";
  // The script itself holds quotes, "$" and "%": it is an argument like the others.
  std::string script = "printf '%s\\0' \"$@\" \"$TRICKY\" > \"$OUT\"";
  std::string plist = dir_ / "agent.plist";
  // The "sh" after the script becomes $0 of the shell, so "$@" starts with "two words", the first
  // of the arguments appended below.
  std::string keys =
      "<key>Label</key><string>test.agent</string>"
      "<key>ProgramArguments</key><array><string>/bin/sh</string>"
      "<string>-c</string><string>" +
      xmlText(script) +
      "</string>"
      "<string>sh</string>";
  for (const auto& argument : arguments) keys += "<string>" + xmlText(argument) + "</string>";
  keys +=
      "</array><key>EnvironmentVariables</key><dict>"
      "<key>OUT</key><string>" +
      out +
      "</string>"
      "<key>TRICKY</key><string>" +
      xmlText(tricky) +
      "</string></dict>"
      "<key>RunAtLoad</key><true/>";
  testsupport::writeFile(plist,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\"><dict>" +
                             keys + "</dict></plist>\n");

  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0);
  std::string expected;
  // printf ends every value with a NUL, so the expected output is nine NUL-terminated strings: the
  // eight arguments, then TRICKY. The terminators keep the empty argument visible and the newline
  // inside another one unambiguous.
  for (const auto& argument : arguments) expected += argument + '\0';
  expected += tricky + '\0';
  // The shell creates the file before printf fills it, so the wait is for the full content, not
  // for the file to exist.
  EXPECT_TRUE(eventually([&] { return readFile(out) == expected; }, 10s))
      << readFile(out).value_or("no output");
  // The label is still loaded, so a second bootstrap must be turned down with 37 rather than load
  // it again.
  EXPECT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 37);

  EXPECT_EQ(launchctl({"bootout", "gui/" + uid() + "/test.agent"}), 0);
  EXPECT_EQ(manager_->property("test.agent.service", "LoadState"), "not-found");
  EXPECT_FALSE(std::filesystem::exists(home_ + "/.config/systemd/user/test.agent.service"));
  // Once the label is gone, print and a repeated bootout both answer 3.
  EXPECT_EQ(launchctl({"print", "gui/" + uid() + "/test.agent"}), 3);
  EXPECT_EQ(launchctl({"bootout", "gui/" + uid() + "/test.agent"}), 3);
}

TEST_F(SystemdLaunchctl, BootoutStopsTheWholeCgroupEvenWhatIgnoresTerm) {
  std::string ready = dir_ / "ready";
  std::string plist = dir_ / "agent.plist";
  // A child in a session of its own that ignores SIGTERM: only the cgroup still holds it.
  std::string script =
      "setsid sh -c 'trap \"\" TERM; while :; do sleep 1; done' &amp; "
      "echo &gt; " +
      ready + "; exec sleep 1000";
  // The script already has its ampersand and greater-than signs written as entities; passing it
  // through xmlText would escape them twice.
  testsupport::writeFile(
      plist,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>Label</key><string>test.agent</string>"
      "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string><string>" +
          script +
          "</string></array><key>KeepAlive</key><true/>"
          "<key>ExitTimeOut</key><integer>1</integer></dict></plist>\n");
  ASSERT_EQ(launchctl({"bootstrap", "gui/" + uid(), plist}), 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }, 10s));
  // Three processes are expected: "sleep 1000", which replaced the main shell, the looping shell
  // and the "sleep 1" it is waiting for.
  EXPECT_TRUE(
      eventually([&] { return manager_->unitProcesses("test.agent.service").size() >= 3; }));

  EXPECT_EQ(launchctl({"bootout", "gui/" + uid() + "/test.agent"}), 0);
  // Checked without polling: when bootout returns, the cgroup must already be gone, including the
  // child that ignored SIGTERM through the one second of ExitTimeOut.
  EXPECT_FALSE(manager_->hasUnitCgroup("test.agent.service"));
}

}  // namespace
}  // namespace launchd
