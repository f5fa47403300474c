// install.sh as the installer runs it: "/bin/sh" with the script from a bundle-like directory,
// a closed environment of HOME, PATH and a proxy variable, standard streams on /dev/null, as
// the unprivileged user with a temporary HOME. The installed agent runs under our launchctl
// and answers through the fake official program.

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

#include "common/json.h"
#include "common/wall_clock.h"
#include "tests/fixtures/fake_claude/fake_claude_data.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using common::Json;
using testsupport::eventually;
using testsupport::readFile;

const std::string kLabel = "com.brenlo.lumoGauge.claude-refresh";
const std::string kProxy = "http://proxy.example:3128";
const std::string kRequestId = "6f1d2c3b-4a59-4e8d-9c7b-0a1b2c3d4e5f";

void copyFrom(const std::string& from, const std::string& to) {
  testsupport::makeDirectories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to);
  std::filesystem::permissions(to, std::filesystem::perms(0755));
  testsupport::giveToRunUser(to);
}

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};

std::optional<std::string> plistString(plist_t node) {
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
    testsupport::makeDirectories(home());
    testsupport::writeFile(config(), std::string(fakeclaude::kSampleConfig));
    copyFrom(INSTALL_SCRIPT, resources() + "/Installer/install.sh");
    copyFrom(QUOTA_COURIER, resources() + "/Native/quota-courier");
    copyFrom(LAUNCHCTL, resources() + "/Native/launchctl");
  }

  ~InstallationTest() override {
    // Whatever a test did, the agent goes, and nothing started from this directory is left.
    launchctl({"bootout", service()});
    for (pid_t pid : testsupport::processesMatching(dir_.path())) {
      ADD_FAILURE() << "left running: " << readFile("/proc/" + std::to_string(pid) + "/cmdline")
                                               .value_or("?");
      ::kill(pid, SIGKILL);
    }
  }

  std::string home() const { return dir_ / "home"; }
  std::string config() const { return home() + "/.claude.json"; }
  std::string resources() const { return dir_ / "bundle/Contents/Resources"; }
  std::string mailbox() const { return home() + "/.local/share/lumoGauge/claude-refresh"; }
  std::string installDir() const { return home() + "/.local/share/lumoGauge/quota-courier"; }
  std::string installedHelper() const { return installDir() + "/quota-courier"; }
  std::string installedLaunchctl() const { return installDir() + "/launchctl"; }
  std::string plist() const { return home() + "/.config/lumoGauge/LaunchAgents/" + kLabel + ".plist"; }
  std::string events() const { return home() + "/.local/state/lumoGauge/logs/events.log"; }
  std::string service() const {
    return "gui/" + std::to_string(testsupport::runUser().uid) + "/" + kLabel;
  }

  std::vector<std::string> installArguments() const {
    return {"--binary",      resources() + "/Native/quota-courier",
            "--claude-bin",  FAKE_CLAUDE,
            "--config-file", config(),
            "--mailbox",     mailbox(),
            "--install-dir", installDir()};
  }
  std::vector<std::string> uninstallArguments() const {
    return {"--uninstall", "--mailbox", mailbox(), "--install-dir", installDir()};
  }

  // The script's exit code, run as the installer runs it.
  int runScript(const std::vector<std::string>& arguments, const std::string& proxy = kProxy) {
    std::vector<std::string> argv = {"/bin/sh", resources() + "/Installer/install.sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {"HOME=" + home(), "PATH=/usr/bin:/bin",
                                            "HTTPS_PROXY=" + proxy};
    return testsupport::runToCompletion(argv, environment, {}, true, 30s);
  }

  // The bundle's launchctl as the user; its standard output.
  std::string launchctl(const std::vector<std::string>& arguments) {
    std::string out = dir_ / "launchctl.out";
    std::vector<std::string> argv = {resources() + "/Native/launchctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::Process::Streams streams;
    streams.stdoutPath = out;
    std::filesystem::remove(out);
    testsupport::runToCompletion(argv, {"HOME=" + home()}, streams);
    return readFile(out).value_or("");
  }

  std::optional<pid_t> agentPid() {
    std::smatch match;
    std::string report = launchctl({"print", service()});
    if (!std::regex_search(report, match, std::regex("\tpid = ([0-9]+)"))) return std::nullopt;
    return static_cast<pid_t>(std::stol(match[1]));
  }

  std::vector<pid_t> agentProcesses() const {
    return testsupport::processesMatching(installedHelper() + std::string(1, '\0') + "--mailbox");
  }

  // Timestamps (seconds of the day) of each helper_started line, in order.
  std::vector<int> helperStarts() const {
    static const std::regex line(R"(T(\d\d):(\d\d):(\d\d)Z event=helper_started)");
    std::vector<int> starts;
    std::istringstream in(readFile(events()).value_or(""));
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      if (std::regex_search(text, m, line)) {
        starts.push_back(std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]));
      }
    }
    return starts;
  }

  void writeRequest() {
    std::string staging = mailbox() + "/request.staging";
    testsupport::writeFile(staging, Json{{"schemaVersion", 1},
                                         {"requestId", kRequestId},
                                         {"requestedAtMs", common::wallClockMs()}}
                                        .dump());
    std::filesystem::rename(staging, mailbox() + "/request.json");
  }

  std::optional<Json> response() const {
    auto text = readFile(mailbox() + "/response.json");
    return text ? common::parseJsonObject(*text) : std::nullopt;
  }

  void expectInstalledCopy(const std::string& installed, const std::string& original) {
    struct stat info {};
    ASSERT_EQ(::stat(installed.c_str(), &info), 0) << installed;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << installed;
    EXPECT_EQ(info.st_uid, testsupport::runUser().uid) << installed;
    EXPECT_TRUE(readFile(installed) == readFile(original)) << installed << " differs";
  }

  void expectAgentDescription() {
    auto bytes = readFile(plist());
    ASSERT_TRUE(bytes);
    plist_t raw = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &raw);
    std::unique_ptr<void, PlistFree> root(raw);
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
                                           "ProcessType", "StandardOutPath",
                                           "StandardErrorPath"}));
    EXPECT_EQ(plistString(plist_dict_get_item(root.get(), "Label")), kLabel);
    plist_t arguments = plist_dict_get_item(root.get(), "ProgramArguments");
    EXPECT_EQ(plistString(plist_array_get_item(arguments, 0)), installedHelper());
    plist_t environment = plist_dict_get_item(root.get(), "EnvironmentVariables");
    EXPECT_EQ(plistString(plist_dict_get_item(environment, "HOME")), home());
    EXPECT_EQ(plistString(plist_dict_get_item(environment, "HTTPS_PROXY")), kProxy);
    // The caller's PATH reaches the agent, not the one the script uses for its own tools.
    EXPECT_EQ(plistString(plist_dict_get_item(environment, "PATH")).value_or("").rfind(
                  "/usr/bin:/bin:/usr/local/bin:", 0),
              0u);
    EXPECT_EQ(plistString(plist_dict_get_item(root.get(), "StandardErrorPath")), events());
  }

  void expectNothingInstalled() {
    EXPECT_TRUE(agentProcesses().empty());
    EXPECT_EQ(launchctl({"print", service()}), "");
    for (const auto& path : {plist(), installedHelper(), installedLaunchctl(),
                             mailbox() + "/manifest.json",
                             home() + "/.config/autostart/" + kLabel + ".desktop"}) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path;
    }
  }

  testsupport::TempDir dir_{"installation-test"};
};

TEST_F(InstallationTest, InstallsARunningAgentThatAnswersAndUninstallRemovesIt) {
  ASSERT_EQ(runScript(installArguments()), 0);

  expectInstalledCopy(installedHelper(), resources() + "/Native/quota-courier");
  expectInstalledCopy(installedLaunchctl(), resources() + "/Native/launchctl");
  auto manifest = readFile(mailbox() + "/manifest.json");
  EXPECT_EQ(manifest, R"({"configPath":")" + config() + R"(","provider":"claude","schemaVersion":1})");
  expectAgentDescription();

  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s))
      << readFile(events()).value_or("no events.log");
  ASSERT_EQ(agentProcesses().size(), 1u);

  writeRequest();
  ASSERT_TRUE(eventually([&] { auto r = response(); return r && r->contains("requestId"); }, 30s));
  auto answer = response();
  EXPECT_EQ(answer->value("requestId", ""), kRequestId);
  ASSERT_TRUE(answer->contains("result")) << answer->dump();

  // Killed soon after its start, the agent comes back, but not before its throttle allows.
  auto first = agentPid();
  ASSERT_TRUE(first);
  ::kill(*first, SIGKILL);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 2; }, 30s));
  auto starts = helperStarts();
  EXPECT_GE((starts[1] - starts[0] + 86400) % 86400, 9) << "restarted before its throttle";
  EXPECT_TRUE(eventually([&] { return agentProcesses().size() == 1; }));
  EXPECT_NE(agentPid(), first);

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
  // The official program's configuration is left as it was found, apart from the usage
  // cache the program itself refreshed.
  EXPECT_TRUE(std::filesystem::exists(config()));
}

TEST_F(InstallationTest, SecondInstallReplacesTheFirstAgent) {
  ASSERT_EQ(runScript(installArguments()), 0);
  ASSERT_TRUE(eventually([&] { return helperStarts().size() == 1; }, 10s));
  auto first = agentPid();
  ASSERT_TRUE(first);

  ASSERT_EQ(runScript(installArguments()), 0);
  EXPECT_TRUE(eventually([&] { return helperStarts().size() == 2; }, 10s));
  EXPECT_FALSE(testsupport::processAlive(*first));
  EXPECT_TRUE(eventually([&] { return agentProcesses().size() == 1; }));
  EXPECT_EQ(testsupport::processesMatching(installedLaunchctl()).size(), 1u)
      << "one supervisor for the one agent";

  ASSERT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
}

TEST_F(InstallationTest, UninstallWithNothingInstalledSucceeds) {
  EXPECT_EQ(runScript(uninstallArguments()), 0);
  expectNothingInstalled();
}

struct RefusedCase {
  std::string name;
  std::vector<std::string> replaced;  // option, value: replaces that option's value
  std::vector<std::string> added;     // appended to the install options
  std::string proxy = kProxy;
};

// Failures name the row, not its bytes.
void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

const RefusedCase kRefusedCases[] = {
    {"relative_install_dir", {"--install-dir", "share/quota-courier"}, {}},
    {"empty_mailbox", {"--mailbox", ""}, {}},
    {"unknown_option", {}, {"--verbose"}},
    {"option_without_value", {}, {"--profile-directory"}},
    {"repeated_option", {}, {"--claude-bin", "/usr/bin/true"}},
    {"uninstall_with_install_option", {}, {"--uninstall"}},
    {"helper_missing", {"--binary", "/nonexistent/quota-courier"}, {}},
    {"preparation_refuses_proxy", {}, {}, "ftp://proxy.example:21"},
};

class RefusedInstall : public InstallationTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInstall, FailsAndLoadsNothing) {
  auto arguments = installArguments();
  const auto& row = GetParam();
  if (!row.replaced.empty()) {
    auto option = std::find(arguments.begin(), arguments.end(), row.replaced[0]);
    ASSERT_NE(option, arguments.end());
    *(option + 1) = row.replaced[1];
  }
  arguments.insert(arguments.end(), row.added.begin(), row.added.end());
  EXPECT_NE(runScript(arguments, row.proxy), 0);
  EXPECT_TRUE(agentProcesses().empty());
  EXPECT_EQ(launchctl({"print", service()}), "");
  EXPECT_FALSE(std::filesystem::exists(plist()));
}

INSTANTIATE_TEST_SUITE_P(All, RefusedInstall, testing::ValuesIn(kRefusedCases),
                         testsupport::CaseName());

}  // namespace
