/*
 * Runs InstallerRunner against real shell scripts and judges it by the result it returns and by
 * the files the scripts leave behind. The fixture supplies a temporary home, a signing key and the
 * HOME variable; a test calls bundle() to write and sign its script, and then run(), which needs
 * that bundle to exist. Results are flattened to one word by describe(), so that tables and single
 * tests compare plain strings. Scripts report through marker files because their standard streams
 * lead to /dev/null, and a missing "ran" file is the proof that a script was not started.
 */
#include "installer/engine/installer_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "installer/engine/tests/scoped_environment.h"
#include "installer/engine/tests/test_bundle.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;
using RunResult = common::Result<void, EngineError>;

// Any error that is not an InstallerFailure reads as "cancelled", so a further alternative in
// EngineError would show up under that word too.
std::string describe(const RunResult& result) {
  if (result) return "success";
  if (const auto* failure = std::get_if<InstallerFailure>(&result.error())) {
    return std::string(caseName(*failure));
  }
  return "cancelled";
}

// The shell creates the target of a redirection before it writes to it, so an empty file means
// "not written yet" and gives no value. That lets a test poll this function. The newline after the
// number ends the parse; text that does not start with a number makes std::stol throw.
std::optional<pid_t> pidIn(const std::string& path) {
  auto text = readFile(path);
  if (!text || text->empty()) return std::nullopt;
  return static_cast<pid_t>(std::stol(*text));
}

// A signed-in home of the test's own user (the private-path check wants the effective user as
// owner), $HOME pointing at it, a program to install for, and a signed bundle per test.
class Runner : public testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so tests can rely on the home
  // directory being there.
  void SetUp() override {
    ASSERT_EQ(::mkdir(home_.c_str(), 0700), 0);
    writeFile(binary_, "#!/bin/sh\nexit 0\n", 0755);
    writeFile(home_ + "/.claude.json", R"({"oauthAccount":{"accountUuid":"a1"}})");
  }

  // A profile moves the configuration file into the profile directory, while the last argument
  // stays the test's home either way.
  InstallerConfiguration configuration(std::optional<std::string> profile = std::nullopt) const {
    return {binary_, profile ? *profile + "/.claude.json" : home_ + "/.claude.json", profile,
            home_};
  }

  // Signing comes last because the seal covers the script. A test that changes files afterwards
  // has a broken seal until it calls reseal(). The returned reference ends with the next call,
  // which replaces the object.
  const test::TestBundle& bundle(const std::string& script) {
    bundle_.emplace(dir_.path(), test::TestBundle::Contents{.script = script});
    bundle_->sign(&key_, &key_);
    return *bundle_;
  }

  RunResult run(InstallerAction action, double timeout = InstallerRunner::kDefaultTimeout,
                std::stop_token stop = {}) {
    return run(action, configuration(), timeout, stop);
  }
  // Dereferences bundle_, so bundle() must have been called first. The proxy environment is empty
  // here; the test that needs one calls InstallerRunner::run directly.
  RunResult run(InstallerAction action, const InstallerConfiguration& config, double timeout,
                std::stop_token stop = {}) {
    return InstallerRunner::run(action, bundle_->path(), config, {}, stop, timeout);
  }

  std::string file(const std::string& name) const { return dir_ / name; }

  // Members are initialised in the order of declaration: the paths need dir_, and the HOME
  // variable needs home_. Destruction runs the other way, so the temporary directory outlives
  // whatever was built on it.
  testsupport::TempDir dir_{"runner-test"};
  std::string home_ = dir_ / "home";
  std::string binary_ = dir_ / "claude";
  test::ScopedEnvironment homeVariable_{"HOME", home_};
  codesign::SigningKey key_ = codesign::SigningKey::generate();
  // Empty until bundle() is called, since the script differs from test to test.
  std::optional<test::TestBundle> bundle_;
};

TEST_F(Runner, ArgumentListsForEachAction) {
  std::string resources = "/b/Contents/Resources";
  auto config = configuration();
  std::vector<std::string> install = {resources + "/Installer/install.sh",
                                      "--binary",
                                      resources + "/Native/quota-courier",
                                      "--claude-bin",
                                      binary_,
                                      "--config-file",
                                      home_ + "/.claude.json",
                                      "--mailbox",
                                      home_ + "/.local/share/lumoGauge/claude-refresh",
                                      "--install-dir",
                                      home_ + "/.local/share/lumoGauge/quota-courier"};
  EXPECT_EQ(InstallerRunner::arguments(InstallerAction::install, resources, config), install);

  auto withProfile = configuration(dir_ / "profile");
  auto profiled = InstallerRunner::arguments(InstallerAction::install, resources, withProfile);
  // The plain install list has 11 entries and the profile adds a flag and its value, which makes
  // 13. This has to be an ASSERT, because the lines below index up to 12.
  ASSERT_EQ(profiled.size(), 13u);
  EXPECT_EQ(profiled[6], dir_ / "profile/.claude.json");
  EXPECT_EQ(profiled[11], "--profile-directory");
  EXPECT_EQ(profiled[12], dir_ / "profile");

  // Built from the configuration with a profile, yet no profile, program or configuration file is
  // passed on. Mailbox and install directory equal entries 8 and 10 of the plain install list, so
  // they do not depend on the profile.
  std::vector<std::string> uninstall = {resources + "/Installer/install.sh",
                                        "--uninstall",
                                        "--mailbox",
                                        install[8],
                                        "--install-dir",
                                        install[10]};
  EXPECT_EQ(InstallerRunner::arguments(InstallerAction::uninstall, resources, withProfile),
            uninstall);
}

TEST_F(Runner, ScriptSeesOnlyTheClosedEnvironmentSortedByKey) {
  // Two of the four entries must be dropped: the mixed-case name, and PATH, which would otherwise
  // compete with the one computed from the configuration.
  ProxyEnvironment proxies = {{"HTTP_PROXY", "http://proxy:8080"},
                              {"NO_PROXY", "localhost"},
                              {"Http_Proxy", "http://mixed:1"},
                              {"PATH", "/evil"}};
  std::string path = configuration().path();
  std::map<std::string, std::string> expected = {{"HOME", home_},
                                                 {"HTTP_PROXY", "http://proxy:8080"},
                                                 {"NO_PROXY", "localhost"},
                                                 {"PATH", path}};
  EXPECT_EQ(InstallerRunner::environment(configuration(), proxies), expected);

  // The shell's own initial environment, in the order it was handed over.
  ::setenv("LUMO_INSTALLER_ONLY", "leak", 1);
  // The kernel keeps this block as NUL-terminated entries, which tr turns into lines. Running env
  // instead would also show variables the shell exports by itself.
  bundle("tr '\\0' '\\n' < /proc/$$/environ > '" + file("environ") + "'\n");
  auto result = InstallerRunner::run(InstallerAction::install, bundle_->path(), configuration(),
                                     proxies, {}, InstallerRunner::kDefaultTimeout);
  ::unsetenv("LUMO_INSTALLER_ONLY");
  // Checked after unsetenv, because a failing ASSERT returns at once and would leave the variable
  // set for later tests in this process.
  ASSERT_TRUE(result) << describe(result);
  EXPECT_EQ(readFile(file("environ")), "HOME=" + home_ +
                                           "\nHTTP_PROXY=http://proxy:8080\nNO_PROXY=localhost\n"
                                           "PATH=" +
                                           path + "\n");
}

// The script's HOME is the platform's home, not the configuration's `home`, which only
// places the mailbox and the install directory.
TEST_F(Runner, ScriptHomeIsThePlatformsWhenTheConfigurationsHomeDiffers) {
  std::string other = dir_ / "other-home";
  InstallerConfiguration elsewhere(binary_, home_ + "/.claude.json", std::nullopt, other);
  // Shows first that the configuration really uses the other home; without that, the HOME check
  // below could pass for the wrong reason.
  ASSERT_EQ(elsewhere.mailbox(), other + "/.local/share/lumoGauge/claude-refresh");
  EXPECT_EQ(InstallerRunner::environment(elsewhere, {}).at("HOME"), home_);
}

// NaN needs its own entry because it compares false with every bound, so a check for "too small or
// too large" lets it through. 31 lies just above the limit: AlreadyCancelledRunStartsNothing
// passes 30 and expects it to be accepted.
const double kRefusedTimeouts[] = {0, -1, std::numeric_limits<double>::infinity(), std::nan(""),
                                   31};

TEST_F(Runner, TimeLimitOutsideTheRangeIsRefusedBeforeAnythingElse) {
  // Unsealed bundle and an unsafe mailbox: only the time limit may be what is reported.
  bundle("echo ran > '" + file("ran") + "'\n");
  // A broken seal is otherwise expected to give invalidSignature, as in kCheckCases, so
  // installFailed shows that the signature was not reached.
  fs::remove(bundle_->path() + "/Contents/_CodeSignature/CodeResources");
  fs::create_directories(home_ + "/.local/share/lumoGauge");
  fs::create_directory_symlink(dir_.path(), home_ + "/.local/share/lumoGauge/claude-refresh");
  for (double timeout : kRefusedTimeouts) {
    // Uninstall is expected to report installFailed here as well. In these tests uninstallFailed
    // appears only after the script has started.
    for (auto action : {InstallerAction::install, InstallerAction::uninstall}) {
      EXPECT_EQ(describe(run(action, timeout)), "installFailed") << timeout;
    }
  }
  EXPECT_FALSE(readFile(file("ran")));
}

struct CheckCase {
  std::string name;
  InstallerAction action;
  // Called after signing, so changes to the bundle break its seal. Null leaves the bundle and the
  // home as they are.
  std::function<void(const test::TestBundle&, const std::string& home)> arrange;
  bool relativeBinary;  // a configuration that validate() refuses
  std::string expected;
};

// Failures and test names show the row, not its bytes.
void PrintTo(const CheckCase& row, std::ostream* out) {
  *out << row.name;
}

// The link leads to an existing directory in the same home with the same owner, so the link itself
// is the only thing left to object to.
void linkMailbox(const std::string& home) {
  fs::create_directories(home + "/.local/share/lumoGauge");
  fs::create_directories(home + "/elsewhere");
  fs::create_directory_symlink(home + "/elsewhere",
                               home + "/.local/share/lumoGauge/claude-refresh");
}

// The rows fix the order and scope of the checks: the signature comes before the search for
// missing files, only install validates the configuration, and both actions refuse a linked
// mailbox.
const CheckCase kCheckCases[] = {
    {"helper_deleted_is_invalid_signature_not_files_missing", InstallerAction::install,
     [](const test::TestBundle& b, const std::string&) {
       fs::remove(b.helper());
       fs::remove(b.script());
     },
     false, "invalidSignature"},
    {"install_validates_the_configuration", InstallerAction::install, nullptr, true, "cliMissing"},
    {"uninstall_does_not_validate_the_configuration", InstallerAction::uninstall, nullptr, true,
     "success"},
    {"uninstall_with_linked_mailbox_is_install_failed", InstallerAction::uninstall,
     [](const test::TestBundle&, const std::string& home) { linkMailbox(home); }, false,
     "installFailed"},
    {"install_with_linked_mailbox_is_install_failed", InstallerAction::install,
     [](const test::TestBundle&, const std::string& home) { linkMailbox(home); }, false,
     "installFailed"},
};

class RunnerChecks : public Runner, public testing::WithParamInterface<CheckCase> {};

TEST_P(RunnerChecks, RefuseBeforeTheScriptRuns) {
  const CheckCase& row = GetParam();
  bundle("echo ran > '" + file("ran") + "'\n");
  if (row.arrange) row.arrange(*bundle_, home_);
  // The bare name "claude" is a relative path, which is what makes this configuration invalid.
  auto config = row.relativeBinary
                    ? InstallerConfiguration("claude", home_ + "/.claude.json", std::nullopt, home_)
                    : configuration();
  EXPECT_EQ(describe(run(row.action, config, InstallerRunner::kDefaultTimeout)), row.expected);
  // Checked in both directions. The one row that succeeds proves that the script does write its
  // marker, which gives the marker's absence in the other rows its meaning.
  EXPECT_EQ(readFile(file("ran")).has_value(), row.expected == "success");
}

INSTANTIATE_TEST_SUITE_P(All, RunnerChecks, testing::ValuesIn(kCheckCases),
                         testsupport::CaseName());

TEST_F(Runner, MissingScriptInAValidBundleIsFilesMissing) {
  bundle("exit 0\n");
  fs::remove(bundle_->script());
  // Sealing again makes the signature match the bundle without its script, so the run gets past
  // the signature check. Without this line the result would be invalidSignature, as in the first
  // row of kCheckCases.
  bundle_->reseal(&key_);
  EXPECT_EQ(describe(run(InstallerAction::install)), "filesMissing");
}

struct ExitCase {
  std::string name;
  std::string script;
  InstallerAction action;
  std::string expected;
};

// Failures and test names show the row, not its bytes.
void PrintTo(const ExitCase& row, std::ostream* out) {
  *out << row.name;
}

// In the killed rows the shell signals itself, so the wait status holds a signal and no exit code.
// That must count as a failure of the action, just like exit 1.
const ExitCase kExitCases[] = {
    {"exit_0_install_succeeds", "exit 0\n", InstallerAction::install, "success"},
    {"exit_0_uninstall_succeeds", "exit 0\n", InstallerAction::uninstall, "success"},
    {"exit_1_install_failed", "exit 1\n", InstallerAction::install, "installFailed"},
    {"exit_1_uninstall_failed", "exit 1\n", InstallerAction::uninstall, "uninstallFailed"},
    {"killed_install_failed", "kill -KILL $$\n", InstallerAction::install, "installFailed"},
    {"killed_uninstall_failed", "kill -TERM $$\n", InstallerAction::uninstall, "uninstallFailed"},
};

class RunnerExit : public Runner, public testing::WithParamInterface<ExitCase> {};

TEST_P(RunnerExit, WaitStatusDecides) {
  bundle(GetParam().script);
  EXPECT_EQ(describe(run(GetParam().action)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, RunnerExit, testing::ValuesIn(kExitCases), testsupport::CaseName());

// A shell that notes every SIGTERM and keeps going, so only SIGKILL can end it.
std::string stubbornLoop(const std::string& marker, const std::string& pidFile) {
  // The trap is set before the pid is written, so whoever sees the pid can count on the trap. A
  // shell runs a trap only after its foreground command has ended, hence the short sleep. The loop
  // also goes on when the signal hits the sleep itself.
  return "trap 'echo term >> \"" + marker + "\"' TERM; echo $$ > \"" + pidFile +
         "\"; while :; do sleep 0.05; done";
}

TEST_F(Runner, BackgroundChildIsTerminatedThenKilledAndTheRunSucceeds) {
  writeFile(file("child.sh"), stubbornLoop(file("term"), file("child")) + "\n");
  // The script waits for the child's pid file to be non-empty before it exits, so the child has
  // its trap in place when the run starts to clean up.
  bundle("sh '" + file("child.sh") + "' &\n" + "while [ ! -s '" + file("child") +
         "' ]; do sleep 0.01; done\nexit 0\n");
  ASSERT_EQ(describe(run(InstallerAction::install)), "success");
  auto child = pidIn(file("child"));
  ASSERT_TRUE(child);
  // Polled because the child belongs to the script and not to this process, so its end is not
  // something run() can collect with a wait.
  EXPECT_TRUE(testsupport::eventually([&] { return !testsupport::processAlive(*child); }));
  // Exactly one line: a single SIGTERM arrived before the SIGKILL.
  EXPECT_EQ(readFile(file("term")), "term\n");
}

TEST_F(Runner, ScriptIgnoringTerminationIsKilledAfterTheTimeLimit) {
  bundle(stubbornLoop(file("term"), file("script")) + "\n");
  // The limit must leave the shell time to set its trap and write its pid, yet end the endless
  // loop soon.
  EXPECT_EQ(describe(run(InstallerAction::uninstall, 0.5)), "uninstallFailed");
  auto script = pidIn(file("script"));
  ASSERT_TRUE(script);
  // Checked once, without polling: the script is the process that run() itself started, so it must
  // be gone by the time run() returns.
  EXPECT_FALSE(testsupport::processAlive(*script));
  EXPECT_EQ(readFile(file("term")), "term\n");
}

TEST_F(Runner, CancellationWhileRunningEndsTheGroupWithTheCancellationError) {
  // The pid of the sleep is written last, so once that file has content both pids are on record.
  // The final wait keeps the script running until it is stopped.
  bundle("echo $$ > '" + file("script") + "'\nsleep 1000 &\necho $! > '" + file("sleep") +
         "'\nwait\n");
  std::optional<RunResult> result;
  {
    // std::jthread hands its own stop token to the lambda, and its destructor requests a stop and
    // joins. Leaving the block therefore guarantees that result is written before it is read, and
    // a failed ASSERT inside cannot leave the thread behind.
    std::jthread worker([&](std::stop_token stop) {
      result = run(InstallerAction::install, InstallerRunner::kDefaultTimeout, stop);
    });
    ASSERT_TRUE(testsupport::eventually([&] { return pidIn(file("sleep")).has_value(); }));
    worker.request_stop();
  }
  ASSERT_TRUE(result);
  EXPECT_EQ(describe(*result), "cancelled");
  // Both the shell and the sleep it started must end; stopping only the script would leave the
  // sleep running.
  for (const char* name : {"script", "sleep"}) {
    auto pid = pidIn(file(name));
    ASSERT_TRUE(pid) << name;
    EXPECT_TRUE(testsupport::eventually([&] { return !testsupport::processAlive(*pid); })) << name;
  }
}

TEST_F(Runner, AlreadyCancelledRunStartsNothing) {
  bundle("echo ran > '" + file("ran") + "'\n");
  std::stop_source source;
  source.request_stop();
  // 30 is within the accepted range, so the answer comes from the stop request and not from a
  // refused time limit.
  EXPECT_EQ(describe(run(InstallerAction::install, 30, source.get_token())), "cancelled");
  EXPECT_FALSE(readFile(file("ran")));
}

TEST_F(Runner, ScriptGetsNullStreamsNoOtherDescriptorAndDefaultSignals) {
  // What the installer blocks, ignores or leaves open must not reach the script.
  common::UniqueFd leaked(::open(file("leak-marker").c_str(), O_CREAT | O_WRONLY, 0600));
  // Opened without O_CLOEXEC, so the descriptor would survive an exec unless the runner keeps it
  // from the script.
  ASSERT_TRUE(leaked);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  // A blocked mask and ignored signals are inherited through fork and exec, whereas handlers are
  // reset. That is why the test uses these two settings.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  auto previousPipe = ::signal(SIGPIPE, SIG_IGN);

  // Reading /dev/null ends at once, hence "eof". The last echo sets the script's exit status, so a
  // closed stderr would also show as a failed run.
  bundle("if read line; then echo data; else echo eof; fi > '" + file("stdin") + "'\n" +
         // Listed from a command substitution: a redirection would move the shell's own fds.
         "fds=$(ls -l /proc/$$/fd); printf '%s\\n' \"$fds\" > '" + file("fds") + "'\n" +
         // Builtins only: the shell blocks every signal for a moment around each fork.
         "while read -r key value; do case $key in Sig[BI]*) echo \"$key\t$value\";; esac; "
         "done < /proc/$$/status > '" +
         file("signals") + "'\n" + "echo noise; echo noise >&2\n");
  auto result = run(InstallerAction::install);
  ::signal(SIGPIPE, previousPipe);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  // Asserted only after the signal handling is restored, so that a failure does not leave the test
  // process with signals blocked.
  ASSERT_TRUE(result) << describe(result);

  EXPECT_EQ(readFile(file("stdin")), "eof\n");
  std::string fds = readFile(file("fds")).value_or("");
  // The leading space keeps descriptor 10 from passing as descriptor 0.
  for (const char* stream : {" 0 -> /dev/null", " 1 -> /dev/null", " 2 -> /dev/null"}) {
    EXPECT_NE(fds.find(stream), std::string::npos) << stream << " in\n" << fds;
  }
  EXPECT_EQ(fds.find("leak-marker"), std::string::npos) << fds;
  // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored in every child;
  // no program can use them, so only the others count.
  std::string signals = readFile(file("signals")).value_or("");
  // Signal n is bit n-1, so 32 and 33 are bits 31 and 32: 0x80000000 + 0x100000000 = 0x180000000.
  constexpr unsigned long long kGlibcInternal = 0x180000000ULL;
  for (const char* field : {"SigBlk:\t", "SigIgn:\t"}) {
    auto at = signals.find(field);
    ASSERT_NE(at, std::string::npos) << signals;
    // The field name with its colon and tab is 8 characters long, followed by 16 hex digits. An
    // inherited mask with SIGINT (2) and SIGTERM (15) would read 0x4002, and an ignored SIGPIPE
    // (13) 0x1000.
    EXPECT_EQ(std::stoull(signals.substr(at + 8, 16), nullptr, 16) & ~kGlibcInternal, 0u)
        << signals;
  }
}

}  // namespace
}  // namespace installer
