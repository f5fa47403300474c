#pragma once
// install.sh as the installer runs it: "/bin/sh" with the script from a bundle-like directory,
// a closed environment of HOME, PATH and a proxy variable, standard streams on /dev/null, as
// the unprivileged user with a temporary HOME. The installed agent answers through the fake
// official program.

#include <plist/plist.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/installation/installation_layout.h"
#include "common/installation/plist_ptr.h"
#include "common/json.h"
#include "common/wall_clock.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/systemd_user_manager.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace installationtest {

using namespace std::chrono_literals;
using common::Json;
using testsupport::eventually;
using testsupport::readFile;

// Spelled out here instead of being taken from the installation headers, so a changed label in the
// installed description fails expectAgentDescription.
inline const std::string kLabel = "com.brenlo.lumoGauge.claude-refresh";
inline const std::string kProxy = "http://proxy.example:3128";
inline const std::string kRequestId = "6f1d2c3b-4a59-4e8d-9c7b-0a1b2c3d4e5f";

// copy_file throws when the target exists, so each target can be filled only once per directory.
// Ownership passes to the run user because the script that reads these copies runs as that user.
inline void copyFrom(const std::string& from, const std::string& to) {
  testsupport::makeDirectories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  testsupport::giveToRunUser(to);
}

// A missing node and a node of another type both give nullopt, so comparing the result with an
// expected string fails the test instead of crashing it. libplist allocates the string, so it is
// copied and then freed here.
inline std::optional<std::string> plistString(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* raw = nullptr;
  plist_get_string_val(node, &raw);
  std::string value = raw != nullptr ? raw : "";
  std::free(raw);
  return value;
}

class InstallationTest : public testing::Test {
 protected:
  InstallationTest() {
    testsupport::makeDirectories(dir_.home());
    testsupport::makeDirectories(dir_ / "machine");
    testsupport::writeFile(dir_.config(), std::string(fakeclaude::kSampleConfig));
    copyFrom(INSTALL_SCRIPT, resources() + "/Installer/install.sh");
    copyFrom(QUOTA_COURIER, resources() + "/Native/quota-courier");
    copyFrom(LAUNCHCTL, resources() + "/Native/launchctl");
  }

  ~InstallationTest() override {
    // Whatever a test did, the agent goes, and nothing started from this directory is left.
    if (!skipped_) launchctl({"bootout", service()});
    // Matching on the temporary directory's path finds leftovers whichever binary they run. Each
    // one fails the test and is then killed, so it cannot disturb later tests.
    for (pid_t pid : testsupport::processesMatching(dir_.path())) {
      ADD_FAILURE() << "left running: "
                    << readFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("?");
      ::kill(pid, SIGKILL);
    }
  }

  std::string resources() const { return dir_ / "bundle/Contents/Resources"; }
  std::string installedHelper() const { return dir_.installDirectory() + "/quota-courier"; }
  std::string installedLaunchctl() const { return dir_.installDirectory() + "/launchctl"; }
  std::string service() const {
    return "gui/" + std::to_string(testsupport::runUser().uid) + "/" + kLabel;
  }

  std::vector<std::string> installArguments() const {
    return {"--binary",      resources() + "/Native/quota-courier",
            "--claude-bin",  FAKE_CLAUDE,
            "--config-file", dir_.config(),
            "--mailbox",     dir_.mailbox(),
            "--install-dir", dir_.installDirectory()};
  }
  std::vector<std::string> uninstallArguments() const {
    return {"--uninstall", "--mailbox", dir_.mailbox(), "--install-dir", dir_.installDirectory()};
  }

  // `argv` as the run user, inside the private user manager's namespace when there is one,
  // else where no user's own manager is found: the agent goes to our own supervisor.
  std::vector<std::string> asUser(const std::vector<std::string>& argv) const {
    return manager_ ? manager_->inNamespace(argv)
                    : testsupport::onPrivateMachine(dir_ / "machine", testsupport::asRunUser(argv));
  }

  // The script's exit code, run as the installer runs it: a closed environment of HOME, PATH
  // and a proxy variable, with no XDG variable and no bus address.
  int runScript(const std::vector<std::string>& arguments, const std::string& proxy = kProxy) {
    std::vector<std::string> argv = {"/bin/sh", resources() + "/Installer/install.sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {"HOME=" + dir_.home(), "PATH=/usr/bin:/bin",
                                            "HTTPS_PROXY=" + proxy};
    return testsupport::runToCompletion(asUser(argv), environment, {}, false, 30s);
  }

  // `status` is launchctl's exit code. The tests expect 3 from print for a service that is not
  // loaded, and 37 from bootstrap for one that already is.
  struct Outcome {
    int status;
    std::string out;
  };

  // The bundle's launchctl as the user, with HOME and `environment`.
  Outcome runLaunchctl(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {}) {
    std::string out = dir_ / "launchctl.out";
    std::vector<std::string> argv = {resources() + "/Native/launchctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"HOME=" + dir_.home()};
    env.insert(env.end(), environment.begin(), environment.end());
    std::filesystem::remove(out);
    int status = testsupport::runToCompletion(asUser(argv), env, {.stdoutPath = out}, false);
    return {status, readFile(out).value_or("")};
  }

  // The bundle's launchctl's standard output.
  std::string launchctl(const std::vector<std::string>& arguments) {
    return runLaunchctl(arguments).out;
  }

  // The tab and " = " keep the match to the pid field, so "\tsupervisor = 41" is passed over and
  // "\tpid = 42" gives 42. An unknown service prints nothing and gives nullopt.
  std::optional<pid_t> agentPid() {
    std::smatch match;
    std::string report = launchctl({"print", service()});
    if (!std::regex_search(report, match, std::regex("\tpid = ([0-9]+)"))) return std::nullopt;
    return static_cast<pid_t>(std::stol(match[1]));
  }

  std::vector<pid_t> agentProcesses() const {
    // Arguments in /proc cmdline are separated by NUL, so this matches the helper only when
    // --mailbox is its first argument, not a process that merely mentions the path. The NUL is
    // built with std::string(1, '\0') because a literal starting with it would be taken as empty.
    return testsupport::processesMatching(installedHelper() + std::string(1, '\0') + "--mailbox");
  }

  // Timestamps (seconds of the day) of each helper_started line, in order.
  std::vector<int> helperStarts() const {
    static const std::regex line(R"(T(\d\d):(\d\d):(\d\d)Z event=helper_started)");
    std::vector<int> starts;
    std::istringstream in(readFile(dir_.events()).value_or(""));
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (std::regex_search(text, m, line)) {
        starts.push_back(std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]));
      }
    }
    return starts;
  }

  void writeRequest() {
    std::string staging = dir_.mailbox() + "/request.staging";
    testsupport::writeFile(staging, Json{{"schemaVersion", 1},
                                         {"requestId", kRequestId},
                                         {"requestedAtMs", common::wallClockMs()}}
                                        .dump());
    std::filesystem::rename(staging, dir_.mailbox() + "/request.json");
  }

  std::optional<Json> response() const {
    auto text = readFile(dir_.mailbox() + "/response.json");
    return text ? common::parseJsonObject(*text) : std::nullopt;
  }

  void expectInstalledCopy(const std::string& installed, const std::string& original) {
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0) << installed;
    // The bundle's copies are 0755, so 0700 shows that the script set the mode itself. The 07777
    // mask makes a setuid, setgid or sticky bit fail as well.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << installed;
    EXPECT_EQ(info.st_uid, testsupport::runUser().uid) << installed;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binaries.
    EXPECT_TRUE(readFile(installed) == readFile(original)) << installed << " differs";
  }

  void expectAgentDescription() {
    auto bytes = readFile(dir_.agentDescription());
    ASSERT_TRUE(bytes);
    plist_t raw = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &raw);
    installation::PlistPtr root(raw);
    ASSERT_TRUE(root && plist_get_node_type(root.get()) == PLIST_DICT);
    std::set<std::string> keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.get(), &iter);
    for (char* key = nullptr;; std::free(key)) {
      plist_t value = nullptr;
      plist_dict_next_item(root.get(), iter, &key, &value);
      if (key == nullptr) break;
      keys.insert(key);
    }
    std::free(iter);
    EXPECT_EQ(keys, (std::set<std::string>{"Label", "ProgramArguments", "EnvironmentVariables",
                                           "RunAtLoad", "KeepAlive", "Umask", "ThrottleInterval",
                                           "ProcessType", "StandardOutPath", "StandardErrorPath"}));
    EXPECT_EQ(plistString(plist_dict_get_item(root.get(), "Label")), kLabel);
    plist_t arguments = plist_dict_get_item(root.get(), "ProgramArguments");
    EXPECT_EQ(plistString(plist_array_get_item(arguments, 0)), installedHelper());
    plist_t environment = plist_dict_get_item(root.get(), "EnvironmentVariables");
    EXPECT_EQ(plistString(plist_dict_get_item(environment, "HOME")), dir_.home());
    EXPECT_EQ(plistString(plist_dict_get_item(environment, "HTTPS_PROXY")), kProxy);
    // The caller's PATH reaches the agent, not the one the script uses for its own tools.
    EXPECT_EQ(plistString(plist_dict_get_item(environment, "PATH"))
                  .value_or("")
                  .rfind("/usr/bin:/bin:/usr/local/bin:", 0),
              0u);
    EXPECT_EQ(plistString(plist_dict_get_item(root.get(), "StandardErrorPath")), dir_.events());
  }

  void expectNothingInstalled() {
    EXPECT_TRUE(agentProcesses().empty());
    EXPECT_EQ(launchctl({"print", service()}), "");
    for (const auto& path : {dir_.agentDescription(), installedHelper(), installedLaunchctl(),
                             dir_.mailbox() + "/manifest.json",
                             dir_.home() + "/.config/autostart/" + kLabel + ".desktop"}) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
    }
  }

  testsupport::TestHome dir_{"installation-test"};
  // Destroyed before dir_ and after the destructor's bootout, which runs inside it.
  std::unique_ptr<testsupport::SystemdUserManager> manager_;
  // Set when SetUp skips the test. The destructor still runs then, and this keeps it from calling
  // launchctl when nothing was installed.
  bool skipped_ = false;
};

}  // namespace installationtest
