// Preparation mode run as a user would: the built binary with a controlled environment, then
// the two files it leaves behind, read back by libplist and by Python's plistlib.

#include <fcntl.h>
#include <plist/plist.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/unique_fd.h"
#include "helper/tests/runtime/runtime_test_support.h"
#include "tests/support/case_name.h"
#include "tests/support/test_home.h"
#include "tests/support/test_support.h"

namespace courier {
namespace {

using common::Json;
using Environment = std::map<std::string, std::string>;
using testing_support::entries;
using testing_support::exists;
using testing_support::isSingleEventLine;
using testing_support::permissions;

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// Only the node types an agent description may hold; anything else shows up as a mismatch.
Json plistToJson(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // libplist hands out an allocated copy of the text, which the caller must free once Json has
      // made its own.
      char* text = nullptr;
      plist_get_string_val(node, &text);
      Json value = std::string(text);
      std::free(text);
      return value;
    }
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      // The comparison yields a bool, so the Json value is a boolean and not the number in `flag`.
      return flag != 0;
    }
    case PLIST_UINT: {
      uint64_t n = 0;
      plist_get_uint_val(node, &n);
      return n;
    }
    case PLIST_ARRAY: {
      Json array = Json::array();
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        // The item still belongs to the array, so it is read but not freed here.
        array.push_back(plistToJson(plist_array_get_item(node, i)));
      }
      return array;
    }
    case PLIST_DICT: {
      Json object = Json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      char* key = nullptr;
      plist_t value = nullptr;
      // Each step hands back an allocated key, which is ours to free, and a value that stays with
      // the dictionary. The walk ends when no key comes back; clearing `key` after the free keeps
      // a stale pointer from passing as another entry.
      for (plist_dict_next_item(node, it, &key, &value); key != nullptr;
           plist_dict_next_item(node, it, &key, &value)) {
        object[key] = plistToJson(value);
        std::free(key);
        key = nullptr;
      }
      // The iterator is a separate allocation, not part of the dictionary, and plist_free on the
      // root would not release it.
      std::free(it);
      return object;
    }
    default:
      return "unexpected plist node type";
  }
}

// Returns null when the file is missing or cannot be parsed, so the caller's comparison with an
// expected object fails with a readable message instead of a crash.
Json readWithLibplist(const std::string& path) {
  auto text = testsupport::readFile(path);
  if (!text) return nullptr;
  // plist_from_memory accepts binary property lists as well, so the format has to be checked on
  // the text itself.
  EXPECT_TRUE(text->starts_with("<?xml")) << "not an XML property list";
  plist_t root = nullptr;
  plist_from_memory(text->data(), static_cast<uint32_t>(text->size()), &root);
  if (root == nullptr) return nullptr;
  Json value = plistToJson(root);
  // `value` holds copies of everything, so the tree can go before it is returned.
  plist_free(root);
  return value;
}

// Reads the property list with a second, independent parser. Python loads it and prints it as JSON
// into a file under `scratch`, which is then parsed here. The path travels as an argument and not
// inside the script text, so it needs no quoting. Output that is missing or unreadable ends up as
// Json null, which equals no expected description.
Json readWithPlistlib(const std::string& path, const std::string& scratch) {
  std::string out = scratch + "/plistlib.json";
  testsupport::Process::Streams streams;
  streams.stdoutPath = out;
  int status = testsupport::runToCompletion(
      {"/usr/bin/python3", "-c",
       "import json, plistlib, sys\n"
       "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f)))",
       path},
      {}, streams, /*asUser=*/false);
  EXPECT_EQ(status, 0);
  auto parsed = common::parseJson(testsupport::readFile(out).value_or(""));
  return parsed ? *parsed : Json(nullptr);
}

std::string passwdHome(uid_t uid) {
  passwd* entry = ::getpwuid(uid);
  // getpwuid returns a pointer to storage that later calls may overwrite, so the directory is
  // copied into the returned string at once. Without an entry the answer is "/".
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// One installation's paths below a temporary home owned by the run user.
class Installation : public testsupport::TestHome {
 public:
  // Creates only the agent directory and its parents, the home among them. The mailbox and the log
  // directory are left for preparation to make, which is how a refused run can be shown to have
  // created nothing.
  Installation() { testsupport::makeDirectories(agentDirectory()); }

  std::string logs() const { return beside("state/lumoGauge/logs"); }
  std::string executable() const { return installDirectory() + "/quota-courier"; }

  // Serves twice: as part of the command line given to preparation and as the tail of the expected
  // ProgramArguments. The order therefore has to be the one the helper writes, with the profile
  // last.
  std::vector<std::string> daemonArguments(const std::optional<std::string>& profile) const {
    std::vector<std::string> arguments = {"--mailbox",     mailbox(),
                                          "--claude-bin",  "/opt/claude/bin/claude",
                                          "--config-file", config()};
    if (profile) arguments.insert(arguments.end(), {"--profile-directory", *profile});
    return arguments;
  }

  std::vector<std::string> preparationArguments(const std::optional<std::string>& profile) const {
    // Written with a redundant "." so the files must carry the standardized paths.
    std::vector<std::string> arguments = {"--prepare-installation",
                                          "--launch-agent-plist",
                                          agentDescription(),
                                          "--helper-executable",
                                          executable(),
                                          "--log-directory",
                                          beside("state/./lumoGauge/logs/")};
    auto daemon = daemonArguments(profile);
    arguments.insert(arguments.end(), daemon.begin(), daemon.end());
    return arguments;
  }

  testing_support::Run prepare(const std::vector<std::string>& environment,
                               const std::optional<std::string>& profile = std::nullopt) const {
    return testing_support::runCourier(preparationArguments(profile), environment, path());
  }

  // The complete agent description, compared as a whole, so a missing or additional key fails too.
  // `environment` must already include HOME. Umask is a decimal integer in the property list: 63
  // is octal 077, which takes every permission from group and others. `profile` must be in
  // standardized form, since that is what the file should carry.
  Json expectedAgent(const Environment& environment,
                     const std::optional<std::string>& profile = std::nullopt) const {
    // The program itself comes first, then the daemon's arguments; none of the preparation options
    // may appear.
    Json programArguments = Json::array({executable()});
    for (const auto& argument : daemonArguments(profile)) programArguments.push_back(argument);
    return {{"Label", "com.brenlo.lumoGauge.claude-refresh"},
            {"ProgramArguments", programArguments},
            {"EnvironmentVariables", environment},
            {"RunAtLoad", true},
            {"KeepAlive", true},
            {"Umask", 63},
            {"ThrottleInterval", 10},
            {"ProcessType", "Background"},
            {"StandardOutPath", logs() + "/output.log"},
            {"StandardErrorPath", logs() + "/events.log"}};
  }

  // Compared byte for byte: keys sorted, no spaces, no final newline. The path is pasted in
  // unescaped, which holds as long as it has no quote, backslash or control character.
  std::string expectedManifest() const {
    return "{\"configPath\":\"" + config() + "\",\"provider\":\"claude\",\"schemaVersion\":1}";
  }
};

struct EnvironmentCase {
  std::string name;
  std::vector<std::string> environment;  // HOME=<temporary home> is added unless `noHome`
  Environment expected;                  // without HOME; empty when refused
  std::string_view refusal;              // the failure code, empty on success
  bool noHome = false;
};

const EnvironmentCase kEnvironmentCases[] = {
    {"empty_environment_gets_home_and_default_path", {}, {{"PATH", kDefaultPath}}, "", true},
    {"one_inherited_directory_kept_before_defaults",
     {"PATH=/opt/tools/bin"},
     {{"PATH", std::string("/opt/tools/bin:") + kDefaultPath}}},
    {"default_directory_inherited_occurs_once",
     {"PATH=/usr/bin:/opt/tools/bin:/usr/bin"},
     {{"PATH", "/usr/bin:/opt/tools/bin:/usr/local/bin:/bin:/usr/sbin:/sbin"}}},
    {"inherited_path_with_space",
     {"PATH=/opt/my tools/bin"},
     {{"PATH", std::string("/opt/my tools/bin:") + kDefaultPath}}},
    {"empty_proxy_left_out", {"HTTPS_PROXY="}, {{"PATH", kDefaultPath}}},
    {"socks5h_copied",
     {"HTTPS_PROXY=socks5h://proxy.example:1080"},
     {{"PATH", kDefaultPath}, {"HTTPS_PROXY", "socks5h://proxy.example:1080"}}},
    {"capitals_kept",
     {"HTTP_PROXY=HTTP://Proxy.Example:8080/"},
     {{"PATH", kDefaultPath}, {"HTTP_PROXY", "HTTP://Proxy.Example:8080/"}}},
    {"every_proxy_variable_copied_others_dropped",
     {"HTTP_PROXY=http://a:1", "HTTPS_PROXY=https://b", "ALL_PROXY=socks://c:3",
      "http_proxy=http://d", "https_proxy=socks5://e:5", "all_proxy=socks5h://f",
      "NO_PROXY=localhost", "no_proxy=.internal", "LANG=C.UTF-8", "Http_Proxy=http://ignored"},
     {{"PATH", kDefaultPath},
      {"HTTP_PROXY", "http://a:1"},
      {"HTTPS_PROXY", "https://b"},
      {"ALL_PROXY", "socks://c:3"},
      {"http_proxy", "http://d"},
      {"https_proxy", "socks5://e:5"},
      {"all_proxy", "socks5h://f"},
      {"NO_PROXY", "localhost"},
      {"no_proxy", ".internal"}}},
    {"no_proxy_with_spaces_copied",
     {"NO_PROXY=localhost, 127.0.0.1, .example.com"},
     {{"PATH", kDefaultPath}, {"NO_PROXY", "localhost, 127.0.0.1, .example.com"}}},
    {"no_proxy_with_tab_refused",
     {"no_proxy=localhost,\t.example.com"},
     {},
     "invalid_proxy_configuration"},
    {"ftp_scheme_refused",
     {"HTTPS_PROXY=ftp://proxy.example:21"},
     {},
     "invalid_proxy_configuration"},
    {"port_zero_refused",
     {"HTTPS_PROXY=http://proxy.example:0"},
     {},
     "invalid_proxy_configuration"},
    {"path_refused",
     {"HTTPS_PROXY=http://proxy.example:8080/x"},
     {},
     "invalid_proxy_configuration"},
    {"query_refused",
     {"HTTPS_PROXY=http://proxy.example:8080/?a=b"},
     {},
     "invalid_proxy_configuration"},
    {"empty_query_refused", {"ALL_PROXY=http://proxy.example?"}, {}, "invalid_proxy_configuration"},
    {"trailing_space_refused",
     {"https_proxy=http://proxy.example:8080 "},
     {},
     "invalid_proxy_configuration"},
    {"no_host_refused", {"http_proxy=proxy.example:8080"}, {}, "invalid_proxy_configuration"},
    {"path_with_control_character_refused",
     {"PATH=/usr/bin\x1b[31m"},
     {},
     "invalid_install_environment"},
    {"path_too_long_refused",
     {"PATH=/" + std::string(16384, 'p')},
     {},
     "invalid_install_environment"},
};

class PrepareEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(PrepareEnvironment, WritesBothFilesOrNothing) {
  const auto& row = GetParam();
  Installation installation;
  std::vector<std::string> environment = row.environment;
  if (!row.noHome) environment.push_back("HOME=" + installation.home());
  auto run = installation.prepare(environment);

  if (!row.refusal.empty()) {
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        isSingleEventLine(run.events, "event=helper_failed code=" + std::string(row.refusal)))
        << run.events;
    // Not even a directory: the check runs before anything is created.
    EXPECT_FALSE(exists(installation.home() + "/.local"));
    EXPECT_FALSE(exists(installation / "state"));
    EXPECT_TRUE(entries(installation.agentDirectory()).empty());
    return;
  }
  ASSERT_EQ(run.status, 0) << run.events;
  EXPECT_TRUE(isSingleEventLine(run.events, "event=installation_prepared")) << run.events;
  Environment expected = row.expected;
  expected["HOME"] = row.noHome ? passwdHome(testsupport::runUser().uid) : installation.home();
  EXPECT_EQ(readWithLibplist(installation.agentDescription()),
            installation.expectedAgent(expected));
  EXPECT_EQ(testsupport::readFile(installation.mailbox() + "/manifest.json"),
            installation.expectedManifest());
  EXPECT_EQ(permissions(installation.agentDescription()), 0600);
  EXPECT_EQ(permissions(installation.mailbox() + "/manifest.json"), 0600);
  EXPECT_EQ(permissions(installation.mailbox()), 0700);
  EXPECT_EQ(permissions(installation.logs()), 0700);
}

INSTANTIATE_TEST_SUITE_P(All, PrepareEnvironment, testing::ValuesIn(kEnvironmentCases),
                         testsupport::CaseName());

TEST(Prepare, PlistlibReadsTheSameDescriptionWithProfileDirectory) {
  Installation installation;
  std::string profile = installation.home() + "/.claude";
  auto run = installation.prepare({"HOME=" + installation.home(), "PATH=/bin"}, profile + "/.");
  ASSERT_EQ(run.status, 0) << run.events;
  Json expected = installation.expectedAgent(
      {{"HOME", installation.home()}, {"PATH", "/bin:/usr/local/bin:/usr/bin:/usr/sbin:/sbin"}},
      profile);
  EXPECT_EQ(readWithPlistlib(installation.agentDescription(), installation.path()), expected);
  EXPECT_EQ(readWithLibplist(installation.agentDescription()), expected);
}

TEST(Prepare, RerunReplacesBothFilesAndKeepsDirectoriesPrivate) {
  Installation installation;
  ASSERT_EQ(installation.prepare({"HOME=" + installation.home(), "PATH=/first"}).status, 0);
  ASSERT_EQ(::chmod(installation.mailbox().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(installation.logs().c_str(), 0755), 0);

  auto run = installation.prepare({"HOME=" + installation.home(), "PATH=/second"}, "/profile");
  ASSERT_EQ(run.status, 0) << run.events;
  EXPECT_EQ(readWithLibplist(installation.agentDescription()),
            installation.expectedAgent(
                {{"HOME", installation.home()}, {"PATH", std::string("/second:") + kDefaultPath}},
                "/profile"));
  EXPECT_EQ(permissions(installation.mailbox()), 0700);
  EXPECT_EQ(permissions(installation.logs()), 0700);
  EXPECT_EQ(entries(installation.mailbox()), std::vector<std::string>{"manifest.json"});
  EXPECT_EQ(entries(installation.agentDirectory()),
            std::vector<std::string>{"com.brenlo.lumoGauge.claude-refresh.plist"});
}

// Shows the order of the writes: the manifest is already in place when the property list fails for
// want of its directory. The helper neither creates that directory nor takes the manifest back.
TEST(Prepare, MissingAgentDirectoryLeavesTheManifestOnly) {
  Installation installation;
  std::filesystem::remove_all(installation.agentDirectory());
  auto run = installation.prepare({"HOME=" + installation.home()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(isSingleEventLine(run.events, "event=helper_failed code=mailbox_unavailable"))
      << run.events;
  EXPECT_EQ(testsupport::readFile(installation.mailbox() + "/manifest.json"),
            installation.expectedManifest());
  EXPECT_FALSE(exists(installation.agentDirectory()));
}

// The event line is preparation's one write that can block: with standard error on a full pipe,
// preparation waits there until a stop signal ends it.
TEST(Prepare, StopSignalEndsAPreparationStuckOnItsEventLine) {
  Installation installation;
  std::string fifo = installation / "events.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  common::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  common::UniqueFd filler(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader && filler);
  const char byte = 'x';
  while (::write(filler.get(), &byte, 1) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);

  std::vector<std::string> argv = {QUOTA_COURIER};
  auto arguments = installation.preparationArguments(std::nullopt);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto process = testsupport::Process::startAsRunUser(argv, {"HOME=" + installation.home()},
                                                      {.stderrPath = fifo});
  ASSERT_TRUE(process.valid());
  // Both files are written before the event line, so their presence means it is there or close.
  ASSERT_TRUE(testsupport::eventually([&] { return exists(installation.agentDescription()); },
                                      std::chrono::seconds(30)));
  process.signal(SIGTERM);
  auto status = process.wait(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "preparation outlived SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

}  // namespace
}  // namespace courier
