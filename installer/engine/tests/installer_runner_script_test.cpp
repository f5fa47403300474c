// The real install script run by InstallerRunner from a signed test bundle, as the installer
// runs it: in a process of the unprivileged user, with a temporary HOME, the fake official
// program behind the installed agent, then uninstalled again.

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "installer/engine/installer_runner.h"
#include "installer/engine/tests/test_bundle.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

#if defined(INSTALL_SCRIPT) && defined(QUOTA_COURIER) && defined(LAUNCHCTL) && defined(FAKE_CLAUDE)

using namespace std::chrono_literals;
using testsupport::readFile;

const std::string kLabel = "com.brenlo.lumoGauge.claude-refresh";

// Exit codes of the child that runs the installer's side.
constexpr int kSucceeded = 0;
constexpr int kCancelled = 90;
constexpr int kNoUser = 91;
constexpr int kFailureBase = 100;  // + the InstallerFailure's index

// Runs `body` in a child process as runUser() (the installer never runs as root) with HOME set
// to `home`, and returns its exit code.
int asInstallerUser(const std::string& home, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    const auto& user = testsupport::runUser();
    if (user.switched && (::setgroups(0, nullptr) != 0 ||
                          ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                          ::setresuid(user.uid, user.uid, user.uid) != 0)) {
      ::_exit(kNoUser);
    }
    ::setenv("HOME", home.c_str(), 1);
    if (::chdir(home.c_str()) != 0) ::_exit(kNoUser);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int exitCodeOf(const common::Result<void, EngineError>& result) {
  if (result) return kSucceeded;
  if (const auto* failure = std::get_if<InstallerFailure>(&result.error())) {
    return kFailureBase + static_cast<int>(*failure);
  }
  return kCancelled;
}

class RunnerWithInstallScript : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::makeDirectories(home());
    testsupport::writeFile(home() + "/.claude.json", std::string(fakeclaude::kSampleConfig));
    bundle_.emplace(dir_.path(),
                    test::TestBundle::Contents{.script = readFile(INSTALL_SCRIPT).value_or(""),
                                               .helper = readFile(QUOTA_COURIER).value_or("")});
    testsupport::writeFile(bundle_->resources() + "/Native/launchctl",
                           readFile(LAUNCHCTL).value_or(""), 0755);
    bundle_->sign(&key_, &key_);
  }

  void TearDown() override {
    // Whatever happened, the agent goes, and nothing started from this directory is left.
    testsupport::runToCompletion(
        {bundle_->resources() + "/Native/launchctl", "bootout", service()}, {"HOME=" + home()},
        {});
    for (pid_t pid : testsupport::processesMatching(dir_.path())) {
      ADD_FAILURE() << "left running: " << pid;
      ::kill(pid, SIGKILL);
    }
  }

  int run(InstallerAction action) {
    InstallerConfiguration configuration(FAKE_CLAUDE, home() + "/.claude.json", std::nullopt,
                                         home());
    return asInstallerUser(home(), [&] {
      return exitCodeOf(InstallerRunner::run(action, bundle_->path(), configuration,
                                             {{"HTTPS_PROXY", "http://proxy.example:3128"}}, {}));
    });
  }

  std::string home() const { return dir_ / "home"; }
  std::string mailbox() const { return home() + "/.local/share/lumoGauge/claude-refresh"; }
  std::string installDirectory() const {
    return home() + "/.local/share/lumoGauge/quota-courier";
  }
  std::string agentDescription() const {
    return home() + "/.config/lumoGauge/LaunchAgents/" + kLabel + ".plist";
  }
  std::string service() const {
    return "gui/" + std::to_string(testsupport::runUser().uid) + "/" + kLabel;
  }
  std::vector<pid_t> agentProcesses() const {
    return testsupport::processesMatching(installDirectory() + "/");
  }

  testsupport::TempDir dir_{"runner-script-test"};
  codesign::SigningKey key_ = codesign::SigningKey::generate();
  std::optional<test::TestBundle> bundle_;
};

TEST_F(RunnerWithInstallScript, InstallsARunningAgentAndUninstallRemovesIt) {
  ASSERT_EQ(run(InstallerAction::install), kSucceeded);
  EXPECT_TRUE(readFile(mailbox() + "/manifest.json"));
  auto description = readFile(agentDescription()).value_or("");
  EXPECT_NE(description.find("http://proxy.example:3128"), std::string::npos) << description;
  // The installed copy keeps its signature.
  auto installed = std::filesystem::directory_iterator(installDirectory());
  EXPECT_TRUE(std::any_of(begin(installed), end(installed), [&](const auto& entry) {
    return readFile(entry.path()) == readFile(bundle_->helper());
  }));
  EXPECT_TRUE(testsupport::eventually([&] { return !agentProcesses().empty(); }, 10s))
      << "no agent running";

  ASSERT_EQ(run(InstallerAction::uninstall), kSucceeded);
  EXPECT_FALSE(std::filesystem::exists(agentDescription()));
  EXPECT_FALSE(std::filesystem::exists(mailbox() + "/manifest.json"));
  EXPECT_TRUE(testsupport::eventually([&] { return agentProcesses().empty(); }));
}

TEST_F(RunnerWithInstallScript, TamperedBundleRunsNothing) {
  testsupport::writeFile(bundle_->script(), "exit 0\n", 0755);
  EXPECT_EQ(run(InstallerAction::install),
            kFailureBase + static_cast<int>(InstallerFailure::invalidSignature));
  EXPECT_FALSE(std::filesystem::exists(agentDescription()));
}

#else

TEST(RunnerWithInstallScript, NeedsTheBundlePrograms) {
  GTEST_SKIP() << "quota-courier, launchctl or fake-claude is not built";
}

#endif

}  // namespace
}  // namespace installer
