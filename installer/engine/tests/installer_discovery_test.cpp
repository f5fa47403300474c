#include "installer/engine/installer_discovery.h"

#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;

const std::string kManifestPath = ".local/share/lumoGauge/claude-refresh/manifest.json";
const std::string kAgentPath =
    ".config/lumoGauge/LaunchAgents/com.brenlo.lumoGauge.claude-refresh.plist";

const std::string kManifest =
    R"({"configPath":"/home/u/.claude.json","provider":"claude","schemaVersion":1})";

std::string manifestWith(const std::string& schemaVersion, const std::string& provider,
                         const std::string& configPath) {
  return R"({"configPath":)" + configPath + R"(,"provider":)" + provider + R"(,"schemaVersion":)" +
         schemaVersion + "}";
}

// The manifest above padded with trailing blanks to `size` bytes.
std::string paddedManifest(std::size_t size) {
  std::string text = kManifest;
  text.resize(size, ' ');
  return text;
}

std::string xmlPlist(const std::string& top) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         top + "\n</plist>\n";
}

std::string strings(const std::vector<std::string>& values) {
  std::string xml = "<array>";
  for (const auto& value : values) xml += "<string>" + value + "</string>";
  return xml + "</array>";
}

const std::vector<std::string> kArguments = {
    "/home/u/.local/share/lumoGauge/quota-courier/quota-courier",
    "--mailbox",
    "/home/u/.local/share/lumoGauge/claude-refresh",
    "--claude-bin",
    "/opt/claude/bin/claude",
    "--config-file",
    "/home/u/.claude.json",
    "--profile-directory",
    "/home/u"};

const std::string kEnvironment =
    "<key>EnvironmentVariables</key><dict><key>HOME</key><string>/home/u</string>"
    "<key>PATH</key><string>/usr/bin:/bin</string>"
    "<key>HTTPS_PROXY</key><string>http://p:3128</string>"
    "<key>no_proxy</key><string>*.local, 10.0.0.0/8</string></dict>";

std::string agent(const std::string& label, const std::string& programArguments,
                  const std::string& environment) {
  return xmlPlist("<dict><key>Label</key>" + label + "<key>ProgramArguments</key>" +
                  programArguments + environment +
                  "<key>RunAtLoad</key><true/><key>Umask</key><integer>63</integer></dict>");
}

const std::string kLabelElement = "<string>com.brenlo.lumoGauge.claude-refresh</string>";

std::string agentWithArguments(const std::vector<std::string>& arguments) {
  return agent(kLabelElement, strings(arguments), kEnvironment);
}

std::string agentWithEnvironment(const std::string& environment) {
  return agent(kLabelElement, strings(kArguments), environment);
}

const ProxyEnvironment kPreparedProxies = {{"HTTPS_PROXY", "http://p:3128"},
                                           {"no_proxy", "*.local, 10.0.0.0/8"}};

struct SavedCase {
  std::string name;
  std::string manifest;
  std::string agent;
  std::optional<ProxyEnvironment> expected;  // absent: no saved installation
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const SavedCase& row, std::ostream* out) {
  *out << row.name;
}

const SavedCase kSavedCases[] = {
    {"as_prepared_accepted", kManifest, agentWithEnvironment(kEnvironment), kPreparedProxies},
    {"schema_version_float_one_accepted",
     manifestWith("1.0", R"("claude")", R"("/home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), kPreparedProxies},
    {"schema_version_true_refused",
     manifestWith("true", R"("claude")", R"("/home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"schema_version_string_refused",
     manifestWith(R"("1")", R"("claude")", R"("/home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"schema_version_one_and_a_half_refused",
     manifestWith("1.5", R"("claude")", R"("/home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"schema_version_two_refused", manifestWith("2", R"("claude")", R"("/home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"other_provider_refused", manifestWith("1", R"("codex")", R"("/home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"relative_config_path_refused", manifestWith("1", R"("claude")", R"("home/u/.claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"config_path_other_file_refused", manifestWith("1", R"("claude")", R"("/home/u/claude.json")"),
     agentWithEnvironment(kEnvironment), std::nullopt},
    {"manifest_array_refused", "[" + kManifest + "]", agentWithEnvironment(kEnvironment),
     std::nullopt},
    {"manifest_not_json_refused", "schemaVersion=1", agentWithEnvironment(kEnvironment),
     std::nullopt},
    {"manifest_of_64_KiB_accepted", paddedManifest(65536), agentWithEnvironment(kEnvironment),
     kPreparedProxies},
    {"manifest_over_64_KiB_refused", paddedManifest(65537), agentWithEnvironment(kEnvironment),
     std::nullopt},
    {"other_label_refused", kManifest,
     agent("<string>com.example.other</string>", strings(kArguments), kEnvironment), std::nullopt},
    {"label_not_a_string_refused", kManifest,
     agent("<integer>1</integer>", strings(kArguments), kEnvironment), std::nullopt},
    {"argument_not_a_string_refused", kManifest,
     agent(kLabelElement,
           "<array><string>--config-file</string><string>/home/u/.claude.json</string>"
           "<string>--claude-bin</string><string>/opt/claude/bin/claude</string>"
           "<integer>7</integer></array>",
           kEnvironment),
     std::nullopt},
    {"config_file_differs_refused", kManifest,
     agentWithArguments(
         {"--claude-bin", "/opt/claude/bin/claude", "--config-file", "/x/.claude.json"}),
     std::nullopt},
    {"first_config_file_matches_accepted", kManifest,
     agentWithArguments({"--claude-bin", "/opt/claude/bin/claude", "--config-file",
                         "/home/u/.claude.json", "--config-file", "/x/.claude.json"}),
     kPreparedProxies},
    {"only_second_config_file_matches_refused", kManifest,
     agentWithArguments({"--claude-bin", "/opt/claude/bin/claude", "--config-file",
                         "/x/.claude.json", "--config-file", "/home/u/.claude.json"}),
     std::nullopt},
    {"config_file_as_last_argument_refused", kManifest,
     agentWithArguments({"--claude-bin", "/opt/claude/bin/claude", "--config-file"}), std::nullopt},
    {"relative_claude_bin_refused", kManifest,
     agentWithArguments({"--claude-bin", "claude", "--config-file", "/home/u/.claude.json"}),
     std::nullopt},
    {"claude_bin_missing_refused", kManifest,
     agentWithArguments({"--config-file", "/home/u/.claude.json"}), std::nullopt},
    {"number_in_environment_empties_it", kManifest,
     agentWithEnvironment("<key>EnvironmentVariables</key><dict><key>HTTPS_PROXY</key>"
                          "<string>http://p:3128</string><key>X</key><integer>1</integer></dict>"),
     ProxyEnvironment{}},
    {"mixed_case_proxy_key_dropped", kManifest,
     agentWithEnvironment("<key>EnvironmentVariables</key><dict><key>Http_Proxy</key>"
                          "<string>http://a:1</string><key>HTTPS_PROXY</key>"
                          "<string>http://p:3128</string></dict>"),
     ProxyEnvironment{{"HTTPS_PROXY", "http://p:3128"}}},
    {"environment_missing_gives_empty", kManifest, agentWithEnvironment(""), ProxyEnvironment{}},
    {"environment_an_array_gives_empty", kManifest,
     agentWithEnvironment("<key>EnvironmentVariables</key>" + strings({"HTTP_PROXY=http://a:1"})),
     ProxyEnvironment{}},
    {"agent_array_refused", kManifest, xmlPlist(strings(kArguments)), std::nullopt},
    // libplist alone reads each of these three as the whole dictionary.
    {"agent_truncated_refused", kManifest,
     [] {
       std::string text = agentWithEnvironment(kEnvironment);
       return text.substr(0, text.rfind("</plist>"));
     }(),
     std::nullopt},
    {"agent_trailing_junk_refused", kManifest, agentWithEnvironment(kEnvironment) + "junk",
     std::nullopt},
    {"agent_key_without_value_refused", kManifest,
     xmlPlist("<dict><key>Label</key>" + kLabelElement + "<key>ProgramArguments</key>" +
              strings(kArguments) + kEnvironment + "<key>KeepAlive</key></dict>"),
     std::nullopt},
    {"agent_not_a_property_list_refused", kManifest, "Label = nothing", std::nullopt},
    {"agent_empty_refused", kManifest, "", std::nullopt},
};

class SavedInstallation : public ::testing::TestWithParam<SavedCase> {
 protected:
  testsupport::TempDir home_{"lumo-engine-saved"};

  void write(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(home_ / relative).parent_path());
    writeFile(home_ / relative, content);
  }
};

TEST_P(SavedInstallation, ReadsBackWhatPreparationWrote) {
  write(kManifestPath, GetParam().manifest);
  write(kAgentPath, GetParam().agent);
  auto saved = InstallerDiscovery::savedInstallation(home_.path());
  ASSERT_EQ(saved.has_value(), GetParam().expected.has_value());
  if (!saved) return;
  EXPECT_EQ(saved->binary, "/opt/claude/bin/claude");
  EXPECT_EQ(saved->profile, "/home/u");
  EXPECT_EQ(saved->proxyEnvironment, *GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(All, SavedInstallation, ::testing::ValuesIn(kSavedCases),
                         testsupport::CaseName());

// This system writes XML only: a binary description is no saved installation, and reading it
// never reaches libplist's binary reader.
TEST_F(SavedInstallation, BinaryPropertyListRefused) {
  std::string xml = agentWithEnvironment(kEnvironment);
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  ASSERT_NE(root, nullptr);
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &binary, &length);
  plist_free(root);
  ASSERT_NE(binary, nullptr);
  std::string bytes(binary, length);
  std::free(binary);

  write(kManifestPath, kManifest);
  write(kAgentPath, bytes);
  EXPECT_FALSE(InstallerDiscovery::savedInstallation(home_.path()).has_value());
  EXPECT_TRUE(InstallerDiscovery::hasInstallation(home_.path()));
}

TEST_F(SavedInstallation, FifoInPlaceOfTheManifestIsRefusedWithoutBlocking) {
  fs::create_directories(fs::path(home_ / kManifestPath).parent_path());
  ASSERT_EQ(::mkfifo((home_ / kManifestPath).c_str(), 0600), 0);
  write(kAgentPath, agentWithEnvironment(kEnvironment));
  EXPECT_FALSE(InstallerDiscovery::savedInstallation(home_.path()).has_value());
}

TEST_F(SavedInstallation, EitherFileMeansAnInstallationExists) {
  EXPECT_FALSE(InstallerDiscovery::hasInstallation(home_.path()));
  write(kAgentPath, agentWithEnvironment(kEnvironment));
  EXPECT_TRUE(InstallerDiscovery::hasInstallation(home_.path()));
  EXPECT_FALSE(InstallerDiscovery::savedInstallation(home_.path()).has_value());
  fs::remove(home_ / kAgentPath);
  write(kManifestPath, kManifest);
  EXPECT_TRUE(InstallerDiscovery::hasInstallation(home_.path()));
  EXPECT_FALSE(InstallerDiscovery::savedInstallation(home_.path()).has_value());
}

// Discovery over a machine of the test's own: its system directories lie in the temporary
// home, so what the real machine has installed never decides.
class ClaudeBinary : public ::testing::Test {
 protected:
  testsupport::TempDir home_{"lumo-engine-binary"};
  const std::vector<std::string> systemDirectories_ = {path("opt/homebrew/bin"),
                                                       path("usr/local/bin"), path("usr/bin")};
  const std::vector<std::string_view> systemViews_{systemDirectories_.begin(),
                                                   systemDirectories_.end()};

  std::string path(const std::string& relative) const { return home_ / relative; }
  void makeProgram(const std::string& relative) {
    fs::create_directories(fs::path(path(relative)).parent_path());
    writeFile(path(relative), "#!/bin/sh\n", 0755);
  }
  std::optional<std::string> find(const std::string& searchPath) const {
    return InstallerDiscovery::claudeBinary(
        {.systemDirectories = systemViews_, .home = home_.path(), .searchPath = searchPath});
  }
  std::vector<std::string> candidates(std::string_view searchPath) const {
    return InstallerDiscovery::claudeCandidates(home_.path(), systemViews_, searchPath);
  }
};

TEST_F(ClaudeBinary, CandidatesInOrderWithNodeVersionsNewestFirst) {
  for (const char* version : {"v9.11.2", "v20.10.0", "v18.19.1"}) {
    fs::create_directories(path(std::string(".nvm/versions/node/") + version));
  }
  std::vector<std::string> expected = {path(".local/bin/claude"),
                                       path("opt/homebrew/bin/claude"),
                                       path("usr/local/bin/claude"),
                                       path("usr/bin/claude"),
                                       path(".npm-global/bin/claude"),
                                       path(".nvm/versions/node/v20.10.0/bin/claude"),
                                       path(".nvm/versions/node/v18.19.1/bin/claude"),
                                       path(".nvm/versions/node/v9.11.2/bin/claude")};
  EXPECT_EQ(candidates(""), expected);
  expected.resize(5);
  fs::remove_all(path(".nvm"));
  EXPECT_EQ(candidates(""), expected);
  // The search path comes last, in its order; empty and relative entries are left out.
  expected.insert(expected.end(), {"/opt/tools/bin/claude", "/srv/bin/claude"});
  EXPECT_EQ(candidates(":/opt/tools/bin:bin:.::/srv/bin/:"), expected);
}

TEST(ClaudeSystemDirectories, HomebrewThenLinuxbrewThenNpmPrefixes) {
  EXPECT_EQ(std::vector<std::string_view>(kSystemClaudeDirectories.begin(),
                                          kSystemClaudeDirectories.end()),
            (std::vector<std::string_view>{"/opt/homebrew/bin", "/home/linuxbrew/.linuxbrew/bin",
                                           "/usr/local/bin", "/usr/bin"}));
}

TEST_F(ClaudeBinary, SystemDirectoriesAreTriedInTheirOrderAfterLocalBin) {
  makeProgram("usr/bin/claude");
  EXPECT_EQ(find(""), path("usr/bin/claude"));
  makeProgram("usr/local/bin/claude");
  EXPECT_EQ(find(""), path("usr/local/bin/claude"));
  // A program that cannot be run is passed over.
  makeProgram("opt/homebrew/bin/claude");
  ::chmod(path("opt/homebrew/bin/claude").c_str(), 0644);
  EXPECT_EQ(find(""), path("usr/local/bin/claude"));
  makeProgram(".npm-global/bin/claude");
  EXPECT_EQ(find(""), path("usr/local/bin/claude"));
  makeProgram(".local/bin/claude");
  EXPECT_EQ(find(""), path(".local/bin/claude"));
}

TEST_F(ClaudeBinary, SearchPathIsTriedInOrderWhenNoFixedCandidateIsExecutable) {
  makeProgram("first/claude");
  ::chmod(path("first/claude").c_str(), 0644);
  makeProgram("second/claude");
  makeProgram("third/claude");
  std::string searchPath =
      path("missing") + ":" + path("first") + ":" + path("second") + ":" + path("third");
  EXPECT_EQ(find(searchPath), path("second/claude"));
  // Any fixed candidate still wins.
  makeProgram(".npm-global/bin/claude");
  EXPECT_EQ(find(searchPath), path(".npm-global/bin/claude"));
}

TEST_F(ClaudeBinary, NewestNodeVersionWithAProgramWins) {
  fs::create_directories(path(".nvm/versions/node/v20.10.0"));
  makeProgram(".nvm/versions/node/v18.19.1/bin/claude");
  makeProgram(".nvm/versions/node/v9.11.2/bin/claude");
  EXPECT_EQ(find(""), path(".nvm/versions/node/v18.19.1/bin/claude"));
}

TEST_F(ClaudeBinary, NothingExecutableGivesNothing) {
  makeProgram(".local/bin/claude");
  ::chmod(path(".local/bin/claude").c_str(), 0644);
  fs::create_directories(path(".npm-global/bin/claude"));  // a directory is no program
  fs::create_directories(path("usr/bin/claude"));
  EXPECT_EQ(find(""), std::nullopt);
}

}  // namespace
}  // namespace installer
