// launchctl's supervisor as its users run it: a separate process, as the unprivileged user,
// with a temporary HOME. Supervisors detach from the test, so every test boots its agents out and
// the fixture kills whatever a failed test left loaded.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/launchd/agent_registry.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace launchd {
namespace {

using namespace std::chrono_literals;
using testsupport::eventually;
using testsupport::readFile;

// Streams are read back from files once the command has ended; a file that cannot be read counts
// as empty output.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Everything a test creates lies below its own temporary directory. The directory's path therefore
// appears in the command lines of its processes, and both the clean-up and the searches for
// survivors recognize them by it.
class LaunchctlTest : public testing::Test {
 protected:
  void SetUp() override { testsupport::makeDirectories(home_); }

  // Runs before the members are destroyed, so the directory and the state files in it still exist
  // while the leftovers are looked up.
  ~LaunchctlTest() override { killLeftovers(); }

  Outcome launchctl(const std::vector<std::string>& arguments) {
    // A new number for each call, shared by its two files: the first call writes out.1 and err.1.
    // No output of an earlier call can be mistaken for this one's.
    std::string out = dir_ / ("out." + std::to_string(++calls_));
    std::string err = dir_ / ("err." + std::to_string(calls_));
    std::vector<std::string> argv = {LAUNCHCTL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::Process::Streams streams;
    streams.stdoutPath = out;
    streams.stderrPath = err;
    // The supervisor is under test even where the test user runs its own systemd.
    int status = testsupport::runToCompletion(
        argv, {"HOME=" + home_, "LUMO_LAUNCHCTL_BACKEND=supervisor"}, streams);
    return {status, readFile(out).value_or(""), readFile(err).value_or("")};
  }

  // Uses the uid the commands run under, which may differ from that of the test process; a domain
  // of any other user would be refused.
  std::string domain() const { return "gui/" + std::to_string(testsupport::runUser().uid); }
  std::string service(const std::string& label = "test.agent") const {
    return domain() + "/" + label;
  }

  // An agent description from `keys` (XML inside the dictionary) under the label test.agent.
  std::string describe(const std::string& keys, const std::string& name = "agent.plist") {
    std::string path = dir_ / name;
    testsupport::writeFile(
        path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Label</key><string>test.agent</string>" +
            keys + "</dict></plist>\n");
    return path;
  }

  // The script is placed in the XML unescaped, so its "<", ">" and "&" must be written as
  // entities: "echo err &gt;&amp;2" reaches the shell as "echo err >&2".
  static std::string shellProgram(const std::string& script) {
    return "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string>"
           "<string>" +
           script + "</string></array>";
  }

  // Asks print each time, so the answer is the current one. Empty when the report has no pid line,
  // as when the agent is not loaded.
  std::optional<pid_t> programPid() {
    std::smatch match;
    std::string report = launchctl({"print", service()}).out;
    if (!std::regex_search(report, match, std::regex("\tpid = ([0-9]+)"))) return std::nullopt;
    return static_cast<pid_t>(std::stol(match[1]));
  }

  // Matches the whole line, from its tab to its line break, so "runs = 1" is not found in "runs =
  // 10".
  bool printShows(const std::string& line) {
    return launchctl({"print", service()}).out.find("\t" + line + "\n") != std::string::npos;
  }

  std::string registry() const { return home_ + "/.local/state/lumoGauge/launchd"; }
  std::string autostartEntry() const { return home_ + "/.config/autostart/test.agent.desktop"; }

  // Must be declared before home_, whose initializer uses it.
  testsupport::TempDir dir_{"launchd-test"};
  std::string home_ = dir_ / "home";

 private:
  // Only processes that are verifiably this test's supervisors, and their programs' groups.
  void killLeftovers() {
    // Tests that load nothing may have no registry. With the error code the loop is then simply
    // empty, where the other overload would throw, and an exception leaving the destructor would
    // end the whole test run.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(registry(), ignored)) {
      if (entry.path().extension() != ".state") continue;
      auto state = readAgentState(AgentFiles{registry(), "", entry.path().string()});
      if (!state) continue;
      // A pid in a state file may be stale and belong to another process by now, so the command
      // line has to contain this test's directory before anything is killed.
      auto command = readFile("/proc/" + std::to_string(state->supervisorPid) + "/cmdline");
      if (!command || command->find(dir_.path()) == std::string::npos) continue;
      ADD_FAILURE() << "agent left loaded: " << entry.path();
      // A negative pid addresses the process group. Without the check a recorded 0 would stay 0,
      // which means the caller's own group, and the test would kill itself.
      if (state->programPid > 0) ::kill(-state->programPid, SIGKILL);
      ::kill(state->supervisorPid, SIGKILL);
    }
  }

  int calls_ = 0;
};

// The names in a /proc environ file, without PWD, which the shell running the test
// programs exports itself.
std::set<std::string> environmentNames(const std::string& environ) {
  std::set<std::string> names;
  std::istringstream entries(environ);
  for (std::string entry; std::getline(entries, entry, '\0');) {
    // Keeps what precedes the first "=": "ONLY=this" gives "ONLY".
    names.insert(entry.substr(0, entry.find('=')));
  }
  names.erase("PWD");
  return names;
}

// Reads numbers separated by any white space and stops at the first text that is not one.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  for (double value; lines >> value;) values.push_back(value);
  return values;
}

// A throttle of 0 would restart a failing program as fast as it can fork; it counts as 1 s.
class Throttle : public LaunchctlTest, public testing::WithParamInterface<int> {};

TEST_P(Throttle, RestartsAnExitedProgramNoSoonerThanOneSecond) {
  std::string starts = dir_ / "starts";
  // The script prints its own start time. The command name in field 2 of the stat line may contain
  // spaces and parentheses, so everything through the last ") " is cut off first. What remains
  // begins with field 3, which makes field 22 the 20th word. The script then ends, and KeepAlive
  // brings about the next start.
  std::string plist =
      describe(shellProgram("read -r s &lt; /proc/self/stat; s=${s##*) }; set -- $s; "
                            "echo ${20} &gt;&gt; \"$STARTS\"") +
               "<key>EnvironmentVariables</key><dict><key>STARTS</key><string>" + starts +
               "</string></dict><key>KeepAlive</key><true/><key>RunAtLoad</key><true/>"
               "<key>ThrottleInterval</key><integer>" +
               std::to_string(GetParam()) + "</integer>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);

  // Three starts give two gaps to measure.
  EXPECT_TRUE(eventually([&] { return numbers(readFile(starts).value_or("")).size() >= 3; }, 20s));
  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);

  // Each start writes the time the kernel created it (field 22 of its own /proc/self/stat, in
  // clock ticks since boot), not when the shell got to run: a start delayed by a loaded machine
  // would otherwise shorten the gap after it.
  auto ticks = numbers(readFile(starts).value_or(""));
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  // At 100 ticks per second a gap of 99 passes and one of 98 fails. With fewer than two starts
  // there is nothing to compare, but the wait above has already reported that.
  for (size_t i = 1; i < ticks.size(); ++i) {
    // Whole ticks, each rounded down: a full second may read one tick short.
    EXPECT_GE(static_cast<long>(ticks[i]) - static_cast<long>(ticks[i - 1]), perSecond - 1)
        << "start " << i;
  }
}

// Both values are held to the same bound, so the row with 0 fails if a zero throttle is taken
// literally.
INSTANTIATE_TEST_SUITE_P(All, Throttle, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& row) {
                           return "throttle_" + std::to_string(row.param);
                         });

TEST_F(LaunchctlTest, ProgramRunsAsDescribedAndBootoutStopsIt) {
  std::string output = dir_ / "output.log";
  std::string events = dir_ / "events.log";
  // Existing content shows whether the log is appended to: truncating it would lose this line.
  testsupport::writeFile(output, "earlier\n");
  // The final exec replaces the shell, so the pid that print reports belongs to the sleep itself
  // and remains there to be inspected through /proc.
  std::string plist =
      describe(shellProgram("echo out; echo err &gt;&amp;2; exec /bin/sleep 1000") +
               "<key>EnvironmentVariables</key><dict><key>ONLY</key><string>this</string></dict>"
               "<key>RunAtLoad</key><true/><key>Umask</key><integer>63</integer>"
               "<key>StandardOutPath</key><string>" +
               output +
               "</string>"
               "<key>StandardErrorPath</key><string>" +
               events + "</string>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);

  // The script writes to standard output first, so once the error line has arrived the output line
  // checked below is there too.
  ASSERT_TRUE(eventually([&] { return readFile(events).value_or("") == "err\n"; }));
  auto pid = programPid();
  ASSERT_TRUE(pid);
  std::string proc = "/proc/" + std::to_string(*pid);
  EXPECT_EQ(readFile(output), "earlier\nout\n");
  struct stat info {};
  ASSERT_EQ(::stat(events.c_str(), &info), 0);
  // The mask given as 63 is octal 077: a file requested with 0666 ends up as 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), "/");
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/0"), "/dev/null");
  EXPECT_EQ(environmentNames(readFile(proc + "/environ").value_or("")),
            (std::set<std::string>{"ONLY"}));
  // A process whose session id is its own pid leads its session, so it is not attached to the
  // session of the test.
  EXPECT_EQ(::getsid(*pid), *pid);
  std::vector<std::string> descriptors;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) {
    descriptors.push_back(fd.path().filename());
  }
  // Directory order is unspecified, hence the sorting. A descriptor inherited from the supervisor
  // would show up as an extra entry.
  std::sort(descriptors.begin(), descriptors.end());
  EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));

  auto entry = readFile(autostartEntry());
  ASSERT_TRUE(entry);
  // The entry repeats the same bootstrap command at login. LAUNCHCTL is a string literal, joined
  // to its neighbours by the compiler.
  EXPECT_NE(entry->find("\nExec=" LAUNCHCTL " bootstrap " + domain() + " " + plist + "\n"),
            std::string::npos)
      << *entry;

  Outcome again = launchctl({"bootstrap", domain(), plist});
  EXPECT_EQ(again.status, 37);
  EXPECT_NE(again.err.find("already loaded"), std::string::npos) << again.err;
  // An unchanged pid shows that the program was not restarted either.
  EXPECT_EQ(programPid(), pid) << "the refused bootstrap disturbed the running agent";

  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
  // Checked once, without waiting: bootout may return only after the program has gone.
  EXPECT_FALSE(testsupport::processAlive(*pid));
  EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
  EXPECT_TRUE(std::filesystem::is_empty(registry()));
  EXPECT_EQ(launchctl({"print", service()}).status, 3);
}

TEST_F(LaunchctlTest, BootoutKillsAProgramThatIgnoresTerm) {
  std::string ready = dir_ / "ready";
  // An ignored signal stays ignored across exec, so the sleeps disregard TERM as well, and only a
  // kill ends them. The ready file is written after the trap is set; booting out earlier could end
  // the shell by TERM and prove nothing.
  std::string plist = describe(
      shellProgram("trap '' TERM; echo &gt; " + ready + "; while :; do /bin/sleep 1; done") +
      "<key>RunAtLoad</key><true/><key>ExitTimeOut</key><integer>1</integer>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
  auto pid = programPid();
  ASSERT_TRUE(pid);

  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
  EXPECT_FALSE(testsupport::processAlive(*pid));
  // The path is part of the script and so of the shell's command line, which makes a surviving
  // shell findable.
  EXPECT_TRUE(testsupport::processesMatching(ready).empty());
}

// ExitTimeOut 0 sets no limit: the program gets all the time it takes to stop, never SIGKILL.
TEST_F(LaunchctlTest, ExitTimeOutOfZeroLetsTheProgramFinishStopping) {
  std::string ready = dir_ / "ready";
  std::string done = dir_ / "done";
  std::string plist =
      describe(shellProgram("trap '/bin/sleep 2; echo &gt; " + done + "; exit 0' TERM; echo &gt; " +
                            ready + "; while :; do /bin/sleep 1; done") +
               "<key>RunAtLoad</key><true/><key>ExitTimeOut</key><integer>0</integer>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));

  Outcome bootout = launchctl({"bootout", service()});
  EXPECT_EQ(bootout.status, 0) << bootout.err;
  EXPECT_TRUE(std::filesystem::exists(done));
  EXPECT_EQ(launchctl({"print", service()}).status, 3);
}

TEST_F(LaunchctlTest, WithoutKeepAliveAnExitedProgramStaysStopped) {
  std::string plist = describe(shellProgram("exit 4") + "<key>RunAtLoad</key><true/>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);
  // Waits for the final state first, since the exit and the run count are settled only then.
  EXPECT_TRUE(eventually([&] { return printShows("state = stopped"); }));
  EXPECT_TRUE(printShows("last exit = exit 4"));
  EXPECT_TRUE(printShows("runs = 1"));
  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
}

TEST_F(LaunchctlTest, AnInheritedIgnoredSigchldDoesNotStopTheRestarts) {
  std::string starts = dir_ / "starts";
  std::string plist =
      describe(shellProgram("echo &gt;&gt; " + starts + "; exit 3") +
               "<key>KeepAlive</key><true/><key>ThrottleInterval</key><integer>1</integer>");
  // The outer shell ignores SIGCHLD and then becomes launchctl, which inherits that setting; "$0"
  // is the program and "$@" its arguments. A supervisor that kept it would have its children
  // reaped by the kernel and could not collect their exit status.
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "trap '' CHLD; exec \"$0\" \"$@\"", LAUNCHCTL, "bootstrap", domain(), plist};
  ASSERT_EQ(testsupport::runToCompletion(
                argv, {"HOME=" + home_, "LUMO_LAUNCHCTL_BACKEND=supervisor"}, {}),
            0);
  // Each start appends a single line break, so three bytes mean three starts.
  EXPECT_TRUE(eventually([&] { return readFile(starts).value_or("").size() >= 3; }, 20s))
      << "the exits went unseen";
  EXPECT_TRUE(printShows("last exit = exit 3"));
  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
}

TEST_F(LaunchctlTest, BootoutStopsADescendantThatLeftTheGroupAndIgnoresTerm) {
  std::string ready = dir_ / "ready";
  // setsid puts the inner shell in a session and group of its own, so a signal to the program's
  // group does not reach it. The directory is passed as its "$0", only to make it recognizable by
  // its command line.
  std::string plist =
      describe(shellProgram("setsid /bin/sh -c 'trap \"\" TERM; while :; do /bin/sleep 1; done' " +
                            dir_.path() + " &amp; echo &gt; " + ready + "; exec /bin/sleep 1000") +
               "<key>RunAtLoad</key><true/><key>ExitTimeOut</key><integer>1</integer>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));

  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
  EXPECT_TRUE(testsupport::processesMatching(dir_.path()).empty()) << "a descendant escaped";
}

TEST_F(LaunchctlTest, WhenTheStateCannotBeRecordedNothingRuns) {
  std::string ran = dir_ / "ran";
  std::string plist = describe(shellProgram("echo &gt; " + ran + "; exec /bin/sleep 1000") +
                               "<key>RunAtLoad</key><true/>");
  // The lock file can be opened, but no state file can be written beside it.
  testsupport::makeDirectories(registry());
  testsupport::writeFile(registry() + "/test.agent.lock", "");
  ::chmod(registry().c_str(), 0500);
  // The mode is restored straight after this call, before any check can end the test, so that
  // print and the removal of the directory work again.
  Outcome outcome = launchctl({"bootstrap", domain(), plist});
  ::chmod(registry().c_str(), 0700);

  EXPECT_NE(outcome.status, 0);
  // Creating this file is the program's first action, so its absence shows that the program never
  // ran.
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_TRUE(testsupport::processesMatching(dir_.path()).empty());
  EXPECT_EQ(launchctl({"print", service()}).status, 3);
}

TEST_F(LaunchctlTest, RegistryFilesRemovedByHandAreRestored) {
  std::string plist =
      describe(shellProgram("exec /bin/sleep 1000") + "<key>RunAtLoad</key><true/>");
  ASSERT_EQ(launchctl({"bootstrap", domain(), plist}).status, 0);
  auto pid = programPid();
  ASSERT_TRUE(pid);
  std::filesystem::remove(registry() + "/test.agent.lock");
  std::filesystem::remove(registry() + "/test.agent.state");

  // The same pid has to return: the supervisor writes its state again by itself, without
  // restarting the program.
  EXPECT_TRUE(eventually([&] { return programPid() == pid; }, 10s));
  EXPECT_EQ(launchctl({"bootstrap", domain(), plist}).status, 37) << "a second agent started";
  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
  EXPECT_FALSE(testsupport::processAlive(*pid));
}

TEST_F(LaunchctlTest, WithoutTheUsersSystemdBootoutStillRemovesAUnitItWasGiven) {
  // Loaded while the user's systemd ran; unloaded from a session where it does not.
  std::string units = home_ + "/.config/systemd/user";
  testsupport::makeDirectories(units + "/default.target.wants");
  testsupport::writeFile(units + "/test.agent.service", "[Service]\nExecStart=/bin/true\n");
  // The link is what makes systemd start the unit with the user's default target, so removing the
  // unit alone would leave half of the setup.
  std::filesystem::create_symlink(units + "/test.agent.service",
                                  units + "/default.target.wants/test.agent.service");

  EXPECT_EQ(launchctl({"bootout", service()}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(units + "/test.agent.service"));
  // symlink_status looks at the link itself. A plain exists would follow it to the deleted unit,
  // answer false and hide a link left dangling.
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::symlink_status(units + "/default.target.wants/test.agent.service")));
  // Nothing is left to unload now, which gives the status for an agent that is not loaded.
  EXPECT_EQ(launchctl({"bootout", service()}).status, 3);
}

TEST_F(LaunchctlTest, UnknownLabelIsNotLoaded) {
  Outcome bootout = launchctl({"bootout", service("no.such.agent")});
  EXPECT_EQ(bootout.status, 3);
  EXPECT_NE(bootout.err.find("no.such.agent"), std::string::npos) << bootout.err;
  EXPECT_EQ(launchctl({"print", service("no.such.agent")}).status, 3);
}

struct RefusedCase {
  std::string name;
  std::string keys;     // the description's keys besides Label; empty: no file at all
  std::string message;  // part of the message on standard error
};

// Failures name the row, not its bytes.
void PrintTo(const RefusedCase& row, std::ostream* out) {
  *out << row.name;
}

const RefusedCase kRefusedCases[] = {
    {"no_file", "", "cannot open"},
    {"no_program_arguments", "<key>RunAtLoad</key><true/>", "ProgramArguments"},
    {"program_missing",
     "<key>ProgramArguments</key><array><string>/nonexistent/agent</string></array>",
     "not an executable file"},
    {"environment_name_not_for_a_shell",
     "<key>ProgramArguments</key><array><string>/bin/true</string></array>"
     "<key>EnvironmentVariables</key><dict><key>A-B</key><string>v</string></dict>",
     "EnvironmentVariables"},
    {"keep_alive_wrong_type",
     "<key>ProgramArguments</key><array><string>/bin/true</string></array>"
     "<key>KeepAlive</key><string>true</string>",
     "KeepAlive"},
};

class RefusedDescription : public LaunchctlTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDescription, StartsNothing) {
  std::string plist = GetParam().keys.empty() ? dir_ / "missing.plist" : describe(GetParam().keys);
  Outcome outcome = launchctl({"bootstrap", domain(), plist});
  // 78 is EX_CONFIG in sysexits.h, a configuration error.
  EXPECT_EQ(outcome.status, 78);
  EXPECT_NE(outcome.err.find(GetParam().message), std::string::npos) << outcome.err;
  // A refused description leaves neither a lock in the registry nor an entry that would try it
  // again at the next login.
  EXPECT_FALSE(std::filesystem::exists(registry() + "/test.agent.lock"));
  EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
  EXPECT_EQ(launchctl({"print", service()}).status, 3);
}

INSTANTIATE_TEST_SUITE_P(All, RefusedDescription, testing::ValuesIn(kRefusedCases),
                         testsupport::CaseName());

}  // namespace
}  // namespace launchd
