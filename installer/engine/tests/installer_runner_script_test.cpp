// The real install script run by InstallerRunner from a signed test bundle, as the installer
// runs it: in a process of the unprivileged user, with a temporary HOME, the fake official
// program behind the installed agent, then uninstalled again.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "common/installation/agent_description.h"
#include "common/unique_fd.h"
#include "installer/engine/installer_runner.h"
#include "installer/engine/tests/test_bundle.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/private_machine.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

#if defined(INSTALL_SCRIPT) && defined(QUOTA_COURIER) && defined(LAUNCHCTL) && defined(FAKE_CLAUDE)

using namespace std::chrono_literals;
using testsupport::readFile;

// Used both for the description's file name and for the service name given to bootout, so it has
// to equal the label the script installs under.
const std::string kLabel = "com.brenlo.lumoGauge.claude-refresh";

// Exit codes of the child that runs the installer's side.
constexpr int kSucceeded = 0;
constexpr int kCancelled = 90;
constexpr int kNoUser = 91;
constexpr int kNoMachine = 92;
// An exit status keeps only eight bits, so the index may be at most 155. The codes above stay
// below 100 and cannot be mistaken for a failure.
constexpr int kFailureBase = 100;  // + the InstallerFailure's index

// Runs `body` in a child process on a private view of the machine (laid over `scratch`), so
// that the agent goes to our own supervisor whatever the machine runs, as runUser() (the
// installer never runs as root) with HOME set to `home`, and returns its exit code.
int asInstallerUser(const std::string& scratch, const std::string& home,
                    const std::function<int()>& body) {
  // The new user, HOME and working directory are set in the child only, so the test process keeps
  // its own privileges for cleaning up and for later tests.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Done before the user switch, while the child still has the privileges it inherited.
    if (auto error = testsupport::enterPrivateMachine(scratch, std::nullopt)) {
      std::fprintf(stderr, "no private machine: %s\n", error->c_str());
      ::_exit(kNoMachine);
    }
    const auto& user = testsupport::runUser();
    // Groups go first, because a process that has given up root may no longer change them. Setting
    // the real, effective and saved ids together leaves no way back to root. Without a switched
    // user there is nothing to give up.
    if (user.switched &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
         ::setresuid(user.uid, user.uid, user.uid) != 0)) {
      ::_exit(kNoUser);
    }
    ::setenv("HOME", home.c_str(), 1);
    // The child leaves through _exit on each path, so it does not run the exit handlers or flush
    // the buffers it copied from the test process.
    if (::chdir(home.c_str()) != 0) ::_exit(kNoUser);
    ::_exit(body());
  }
  int status = 0;
  // A signal can interrupt the wait, which says nothing about the child, so only that error is
  // retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit code; -1 differs from all the codes above.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Packs the result into a number, the one thing that comes back from the child process. An
// InstallerFailure with the value 2 becomes 102, for example, and the error's other alternative
// becomes kCancelled.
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
    testsupport::makeDirectories(dir_.home());
    testsupport::makeDirectories(machine());
    testsupport::writeFile(dir_.home() + "/.claude.json", std::string(fakeclaude::kSampleConfig));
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
        testsupport::onPrivateMachine(
            machine(), testsupport::asRunUser(
                           {bundle_->resources() + "/Native/launchctl", "bootout", service()})),
        {"HOME=" + dir_.home()}, {}, /*asUser=*/false);
    for (pid_t pid : testsupport::processesMatching(dir_.path())) {
      ADD_FAILURE() << "left running: " << pid;
      ::kill(pid, SIGKILL);
    }
  }

  int run(InstallerAction action) {
    InstallerConfiguration configuration(FAKE_CLAUDE, dir_.home() + "/.claude.json", std::nullopt,
                                         dir_.home());
    return asInstallerUser(machine(), dir_.home(), [&] {
      return exitCodeOf(InstallerRunner::run(action, bundle_->path(), configuration,
                                             {{"HTTPS_PROXY", "http://proxy.example:3128"}}, {}));
    });
  }

  std::string machine() const { return dir_ / "machine"; }
  std::string service() const {
    return "gui/" + std::to_string(testsupport::runUser().uid) + "/" + kLabel;
  }
  std::vector<pid_t> agentProcesses() const {
    return testsupport::processesMatching(dir_.installDirectory() + "/");
  }

  testsupport::TestHome dir_{"runner-script-test"};
  codesign::SigningKey key_ = codesign::SigningKey::generate();
  std::optional<test::TestBundle> bundle_;
};

TEST_F(RunnerWithInstallScript, InstallsARunningAgentAndUninstallRemovesIt) {
  ASSERT_EQ(run(InstallerAction::install), kSucceeded);
  EXPECT_TRUE(readFile(dir_.mailbox() + "/manifest.json"));
  auto description = readFile(dir_.agentDescription()).value_or("");
  EXPECT_NE(description.find("http://proxy.example:3128"), std::string::npos) << description;
  // The installed copy keeps its signature.
  auto installed = std::filesystem::directory_iterator(dir_.installDirectory());
  EXPECT_TRUE(std::any_of(begin(installed), end(installed), [&](const auto& entry) {
    return readFile(entry.path()) == readFile(bundle_->helper());
  }));
  EXPECT_TRUE(testsupport::eventually([&] { return !agentProcesses().empty(); }, 10s))
      << "no agent running";

  ASSERT_EQ(run(InstallerAction::uninstall), kSucceeded);
  EXPECT_FALSE(std::filesystem::exists(dir_.agentDescription()));
  EXPECT_FALSE(std::filesystem::exists(dir_.mailbox() + "/manifest.json"));
  EXPECT_TRUE(testsupport::eventually([&] { return agentProcesses().empty(); }));
}

TEST_F(RunnerWithInstallScript, TamperedBundleRunsNothing) {
  testsupport::writeFile(bundle_->script(), "exit 0\n", 0755);
  EXPECT_EQ(run(InstallerAction::install),
            kFailureBase + static_cast<int>(InstallerFailure::invalidSignature));
  EXPECT_FALSE(std::filesystem::exists(dir_.agentDescription()));
}

// ---- The script run directly, over a launchctl whose answers each test sets ----

// A stand-in launchctl: each command exits with the number in <answers>/<command>, 0 when
// there is none, and does nothing else.
std::string fakeLaunchctl(const std::string& answers) {
  // After answer("print", 113), a call of "launchctl print" reads 113 from the file and exits with
  // it. Without a file, cat fails and the answer becomes 0. The directory is put between single
  // quotes in the script, so its path must not contain one.
  return "#!/bin/sh\nanswer=$(cat '" + answers +
         "/'\"$1\" 2>/dev/null) || answer=0\nexit \"$answer\"\n";
}

class InstallScript : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::makeDirectories(dir_.home());
    testsupport::makeDirectories(answers());
    testsupport::makeDirectories(dir_ / "bundle/Resources/Installer");
    testsupport::makeDirectories(dir_ / "bundle/Resources/Native");
    testsupport::writeFile(dir_.home() + "/.claude.json", std::string(fakeclaude::kSampleConfig));
    testsupport::writeFile(script(), readFile(INSTALL_SCRIPT).value_or(""), 0755);
    testsupport::writeFile(dir_ / "bundle/Resources/Native/launchctl", fakeLaunchctl(answers()),
                           0755);
  }

  // The answer holds for each later call of that command until it is overwritten. A test that
  // needs a working installation first must install before setting failures.
  void answer(const std::string& command, int status) {
    testsupport::writeFile(answers() + "/" + command, std::to_string(status));
  }

  std::vector<std::string> installArguments(
      const std::optional<std::string>& profile = std::nullopt) const {
    std::vector<std::string> arguments = {"--binary",      QUOTA_COURIER,
                                          "--claude-bin",  FAKE_CLAUDE,
                                          "--config-file", dir_.home() + "/.claude.json",
                                          "--mailbox",     dir_.mailbox(),
                                          "--install-dir", dir_.installDirectory()};
    if (profile) arguments.insert(arguments.end(), {"--profile-directory", *profile});
    return arguments;
  }

  std::vector<std::string> command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"/bin/sh", script()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  int run(const std::vector<std::string>& arguments,
          const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> environment = {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return testsupport::runToCompletion(command(arguments), environment, {});
  }
  int install(const std::vector<std::string>& extraEnvironment = {}) {
    return run(installArguments(), extraEnvironment);
  }
  int uninstall() {
    return run(
        {"--uninstall", "--mailbox", dir_.mailbox(), "--install-dir", dir_.installDirectory()});
  }

  std::string script() const { return dir_ / "bundle/Resources/Installer/install.sh"; }
  std::string answers() const { return dir_ / "answers"; }
  std::string manifest() const { return dir_.mailbox() + "/manifest.json"; }

  // What a run killed at any point could leave: the script's copies, the helper's replacements.
  std::vector<std::string> temporaries() const {
    return {
        dir_.installDirectory() + "/.quota-courier.tmp.Ab12Cd",
        dir_.installDirectory() + "/.launchctl.tmp.Ef34Gh",
        dir_.mailbox() + "/.manifest.json.0f6c1f52-8f7e-4a5c-9d0e-3b1a2c4d5e6f.tmp",
        dir_.agentDirectory() + "/." + kLabel + ".plist.0f6c1f52-8f7e-4a5c-9d0e-3b1a2c4d5e6f.tmp"};
  }
  // Names in the three directories the script writes to that are not one of its files.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    for (const auto& directory : {dir_.installDirectory(), dir_.mailbox(), dir_.agentDirectory()}) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        std::string name = entry.path().filename();
        if (name != "quota-courier" && name != "launchctl" && name != "manifest.json" &&
            name != kLabel + ".plist") {
          stray.push_back(entry.path());
        }
      }
    }
    return stray;
  }

  testsupport::TestHome dir_{"install-script-test"};
};

struct PrintAnswer {
  const char* name;
  int print;  // launchctl print's exit status after a failed bootout
  bool uninstalled;
};

// In each row bootout has failed with 3 and the answer to print decides. Only 3 from print counts
// as not loaded. With 0 the service is still there, and other numbers, such as 1 or 113, are no
// proof that it is gone, so the uninstall has to fail.
const PrintAnswer kPrintAnswers[] = {
    {.name = "not_loaded_3_is_success", .print = 3, .uninstalled = true},
    {.name = "cannot_read_state_1_fails", .print = 1, .uninstalled = false},
    {.name = "still_loaded_0_fails", .print = 0, .uninstalled = false},
    {.name = "other_status_fails", .print = 113, .uninstalled = false},
};

class InstallScriptUnload : public InstallScript,
                            public testing::WithParamInterface<PrintAnswer> {};

TEST_P(InstallScriptUnload, OnlyNotLoadedCountsAsUnloaded) {
  ASSERT_EQ(install(), 0);
  answer("bootout", 3);
  answer("print", GetParam().print);
  EXPECT_EQ(uninstall() == 0, GetParam().uninstalled);
  // A failed uninstall keeps the record of what may still be running.
  EXPECT_EQ(std::filesystem::exists(dir_.agentDescription()), !GetParam().uninstalled);
}

INSTANTIATE_TEST_SUITE_P(InstallScript, InstallScriptUnload, testing::ValuesIn(kPrintAnswers),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(InstallScript, FailedLoadRemovesTheFilesThisRunWrote) {
  answer("bootout", 3);
  answer("print", 3);
  answer("bootstrap", 1);
  EXPECT_NE(install(), 0);
  EXPECT_FALSE(std::filesystem::exists(manifest()));
  EXPECT_FALSE(std::filesystem::exists(dir_.agentDescription()));
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(InstallScript, RefusedPreparationKeepsTheEarlierInstallation) {
  ASSERT_EQ(install(), 0);
  auto manifestText = readFile(manifest());
  auto description = readFile(dir_.agentDescription());
  ASSERT_TRUE(manifestText && description);
  // The helper refuses this environment before writing anything; the loaded agent stays.
  EXPECT_NE(install({"HTTPS_PROXY=ftp://proxy.example:21"}), 0);
  EXPECT_EQ(readFile(manifest()), manifestText);
  EXPECT_EQ(readFile(dir_.agentDescription()), description);
}

TEST_F(InstallScript, ProfileDirectoryReachesTheAgentsArguments) {
  auto argumentsAfter = [&](const std::optional<std::string>& profile) {
    EXPECT_EQ(run(installArguments(profile)), 0);
    auto description =
        installation::AgentDescription::decode(readFile(dir_.agentDescription()).value_or(""));
    EXPECT_TRUE(description && description->programArguments);
    return description && description->programArguments ? *description->programArguments
                                                        : std::vector<std::string>{};
  };
  std::string profile = dir_.home() + "/other profile";
  auto with = argumentsAfter(profile);
  auto flag = std::find(with.begin(), with.end(), "--profile-directory");
  ASSERT_NE(flag, with.end());
  ASSERT_NE(std::next(flag), with.end());
  EXPECT_EQ(*std::next(flag), profile);
  auto without = argumentsAfter(std::nullopt);
  EXPECT_EQ(std::find(without.begin(), without.end(), "--profile-directory"), without.end());
}

TEST_F(InstallScript, ReinstallAndUninstallRemoveWhatAKilledRunLeft) {
  ASSERT_EQ(install(), 0);
  for (const auto& leftover : temporaries()) testsupport::writeFile(leftover, "partial");
  ASSERT_EQ(install(), 0);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});

  for (const auto& leftover : temporaries()) testsupport::writeFile(leftover, "partial");
  ASSERT_EQ(uninstall(), 0);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir_.installDirectory())) << "install directory not removed";
}

// The runner stops a script that overruns with SIGTERM to its whole group. Here the helper's
// preparation is held on its event line (standard error on a full pipe) when that happens.
TEST_F(InstallScript, StoppedMidInstallLeavesNoTemporaryAndNoHalfInstallation) {
  std::string fifo = dir_ / "stderr.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testsupport::giveToRunUser(fifo);
  common::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  common::UniqueFd filler(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader && filler);
  const char byte = 'x';
  while (::write(filler.get(), &byte, 1) == 1) {
  }

  auto process = testsupport::Process::startAsRunUser(command(installArguments()),
                                                      {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin"},
                                                      {.stderrPath = fifo});
  ASSERT_TRUE(process.valid());
  ASSERT_TRUE(testsupport::eventually(
      [&] { return std::filesystem::exists(dir_.agentDescription()); }, 30s));
  ASSERT_EQ(::kill(-process.pid(), SIGTERM), 0);
  // From here on the script may write its message: keep the pipe drained.
  std::optional<int> status;
  ASSERT_TRUE(testsupport::eventually(
      [&] {
        char buffer[4096];
        while (::read(reader.get(), buffer, sizeof buffer) > 0) {
        }
        status = process.wait(10ms);
        return status.has_value();
      },
      30s));
  EXPECT_NE(testsupport::exitCode(*status), 0);
  EXPECT_FALSE(std::filesystem::exists(manifest()));
  EXPECT_FALSE(std::filesystem::exists(dir_.agentDescription()));
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

struct DirectoryCase {
  const char* name;
  bool agentDirectory;  // else the install directory
  // The link leads to a directory in the user's own home, so the link itself is the only thing to
  // object to.
  enum Shape { linkToOwnDirectory, ownedByRoot, openMode } shape;
  bool installs;
};

// A link or a directory of another owner is refused, for the install directory and the agent
// directory alike. A mode that is merely too open is corrected, and the install goes on.
const DirectoryCase kDirectoryCases[] = {
    {.name = "install_directory_link_refused",
     .agentDirectory = false,
     .shape = DirectoryCase::linkToOwnDirectory,
     .installs = false},
    {.name = "agent_directory_link_refused",
     .agentDirectory = true,
     .shape = DirectoryCase::linkToOwnDirectory,
     .installs = false},
    {.name = "install_directory_of_root_refused",
     .agentDirectory = false,
     .shape = DirectoryCase::ownedByRoot,
     .installs = false},
    {.name = "agent_directory_of_root_refused",
     .agentDirectory = true,
     .shape = DirectoryCase::ownedByRoot,
     .installs = false},
    {.name = "open_install_directory_made_private",
     .agentDirectory = false,
     .shape = DirectoryCase::openMode,
     .installs = true},
    {.name = "open_agent_directory_made_private",
     .agentDirectory = true,
     .shape = DirectoryCase::openMode,
     .installs = true},
};

class InstallScriptDirectories : public InstallScript,
                                 public testing::WithParamInterface<DirectoryCase> {};

TEST_P(InstallScriptDirectories, ExistingDirectoriesAreCheckedForOwnerAndMode) {
  const DirectoryCase& row = GetParam();
  if (row.shape == DirectoryCase::ownedByRoot && !testsupport::runUser().switched) {
    GTEST_SKIP() << "needs root, to own a directory the run user cannot";
  }
  std::string directory = row.agentDirectory ? dir_.agentDirectory() : dir_.installDirectory();
  testsupport::makeDirectories(std::filesystem::path(directory).parent_path());
  switch (row.shape) {
    case DirectoryCase::linkToOwnDirectory:
      testsupport::makeDirectories(dir_.home() + "/elsewhere");
      std::filesystem::create_symlink(dir_.home() + "/elsewhere", directory);
      break;
    case DirectoryCase::ownedByRoot:
      ASSERT_EQ(::mkdir(directory.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
      break;
    case DirectoryCase::openMode:
      testsupport::makeDirectories(directory);
      ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
      break;
  }
  EXPECT_EQ(install() == 0, row.installs);
  if (row.installs) {
    struct stat info {};
    ASSERT_EQ(::lstat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir_.agentDescription()));
  }
}

INSTANTIATE_TEST_SUITE_P(InstallScript, InstallScriptDirectories,
                         testing::ValuesIn(kDirectoryCases),
                         [](const auto& test) { return std::string(test.param.name); });

#else

// Keeps the suite visible as skipped in a build that lacks one of these programs, instead of
// letting its tests vanish silently.
TEST(RunnerWithInstallScript, NeedsTheBundlePrograms) {
  GTEST_SKIP() << "quota-courier, launchctl or fake-claude is not built";
}

#endif

}  // namespace
}  // namespace installer
