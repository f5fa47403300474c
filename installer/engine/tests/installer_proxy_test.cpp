#include "installer/engine/installer_proxy.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "installer/engine/environment_proxy_source.h"
#include "installer/engine/gsettings_proxy_source.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace installer {
namespace {

std::string repeated(char c, std::size_t count) {
  return std::string(count, c);
}

struct SystemCase {
  std::string name;
  std::string settings;  // JSON object text
  ProxyEnvironment expected;
  bool requiresManualAddress;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const SystemCase& row, std::ostream* out) {
  *out << row.name;
}

const SystemCase kSystemCases[] = {
    {"http_entry",
     R"({"HTTPEnable":1,"HTTPProxy":"10.0.0.1","HTTPPort":8080})",
     {{"HTTP_PROXY", "http://10.0.0.1:8080"}},
     false},
    {"secure_web_entry_written_as_http",
     R"({"HTTPSEnable":1,"HTTPSProxy":"p","HTTPSPort":3128})",
     {{"HTTPS_PROXY", "http://p:3128"}},
     false},
    {"socks_entry",
     R"({"SOCKSEnable":1,"SOCKSProxy":"s","SOCKSPort":1080})",
     {{"ALL_PROXY", "socks5://s:1080"}},
     false},
    {"boolean_enable_flag_counts",
     R"({"HTTPEnable":true,"HTTPProxy":"h","HTTPPort":1})",
     {{"HTTP_PROXY", "http://h:1"}},
     false},
    {"false_enable_flag_skipped",
     R"({"HTTPEnable":false,"HTTPProxy":"h","HTTPPort":80})",
     {},
     false},
    {"zero_enable_flag_skipped", R"({"HTTPEnable":0,"HTTPProxy":"h","HTTPPort":80})", {}, false},
    {"string_enable_flag_skipped",
     R"({"HTTPEnable":"1","HTTPProxy":"h","HTTPPort":80})",
     {},
     false},
    {"port_zero_skipped", R"({"HTTPEnable":1,"HTTPProxy":"h","HTTPPort":0})", {}, false},
    {"port_65536_skipped", R"({"HTTPEnable":1,"HTTPProxy":"h","HTTPPort":65536})", {}, false},
    {"port_65535_accepted",
     R"({"HTTPEnable":1,"HTTPProxy":"h","HTTPPort":65535})",
     {{"HTTP_PROXY", "http://h:65535"}},
     false},
    {"port_as_text_skipped", R"({"HTTPEnable":1,"HTTPProxy":"h","HTTPPort":"80"})", {}, false},
    {"empty_host_skipped", R"({"HTTPEnable":1,"HTTPProxy":"","HTTPPort":80})", {}, false},
    {"bad_http_entry_leaves_the_others",
     R"({"HTTPEnable":1,"HTTPProxy":"","HTTPPort":80,"HTTPSEnable":1,"HTTPSProxy":"p","HTTPSPort":3128,
         "SOCKSEnable":1,"SOCKSProxy":"s","SOCKSPort":1080})",
     {{"HTTPS_PROXY", "http://p:3128"}, {"ALL_PROXY", "socks5://s:1080"}},
     false},
    {"ipv6_host_in_brackets",
     R"({"HTTPEnable":1,"HTTPProxy":"fd00::1","HTTPPort":8080})",
     {{"HTTP_PROXY", "http://[fd00::1]:8080"}},
     false},
    {"host_outside_the_host_alphabet_encoded",
     R"({"HTTPEnable":1,"HTTPProxy":"a b","HTTPPort":8080})",
     {{"HTTP_PROXY", "http://a%20b:8080"}},
     false},
    {"exceptions_joined",
     R"({"ExceptionsList":["*.local","169.254/16"]})",
     {{"NO_PROXY", "*.local,169.254/16"}},
     false},
    {"empty_exceptions_skipped", R"({"ExceptionsList":[]})", {}, false},
    {"exceptions_of_8192_bytes_kept",
     R"({"ExceptionsList":[")" + repeated('a', 8192) + R"("]})",
     {{"NO_PROXY", repeated('a', 8192)}},
     false},
    {"exceptions_over_8192_bytes_skipped",
     R"({"ExceptionsList":[")" + repeated('a', 4096) + R"(",")" + repeated('b', 4096) + R"("]})",
     {},
     false},
    {"exceptions_with_a_number_skipped", R"({"ExceptionsList":["a",1]})", {}, false},
    {"exceptions_with_a_tab_skipped", R"({"ExceptionsList":["a\tb"]})", {}, false},
    {"auto_configuration_alone_needs_an_address",
     R"({"ProxyAutoConfigEnable":1,"ExceptionsList":["*.local"]})",
     {{"NO_PROXY", "*.local"}},
     true},
    {"auto_discovery_alone_needs_an_address", R"({"ProxyAutoDiscoveryEnable":true})", {}, true},
    {"auto_configuration_with_socks_entry",
     R"({"ProxyAutoConfigEnable":1,"SOCKSEnable":1,"SOCKSProxy":"s","SOCKSPort":1080})",
     {{"ALL_PROXY", "socks5://s:1080"}},
     false},
    {"auto_configuration_off",
     R"({"ProxyAutoConfigEnable":0,"ProxyAutoDiscoveryEnable":false})",
     {},
     false},
    {"auto_configuration_as_text_ignored", R"({"ProxyAutoConfigEnable":"yes"})", {}, false},
    {"no_settings", "{}", {}, false},
};

class SystemProxy : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemProxy, TranslatesTheSettingsDictionary) {
  auto settings = common::parseJsonObject(GetParam().settings);
  ASSERT_TRUE(settings.has_value()) << GetParam().settings;
  InstallerProxy proxy = InstallerProxy::system(*settings);
  EXPECT_EQ(proxy.environment, GetParam().expected);
  EXPECT_EQ(proxy.requiresManualAddress, GetParam().requiresManualAddress);
}

INSTANTIATE_TEST_SUITE_P(All, SystemProxy, ::testing::ValuesIn(kSystemCases),
                         testsupport::CaseName());

struct ManualCase {
  std::string name;
  std::string address;
  std::optional<ProxyEnvironment> expected;  // absent: invalidProxy
};

void PrintTo(const ManualCase& row, std::ostream* out) {
  *out << row.name;
}

const ManualCase kManualCases[] = {
    {"socks5h_gives_all_proxy", "socks5h://proxy.example:1080",
     ProxyEnvironment{{"ALL_PROXY", "socks5h://proxy.example:1080"}}},
    {"upper_case_socks5_kept_as_typed", "SOCKS5://proxy.example:1080",
     ProxyEnvironment{{"ALL_PROXY", "SOCKS5://proxy.example:1080"}}},
    {"https_gives_both_web_variables", "https://p.example:8443",
     ProxyEnvironment{{"HTTP_PROXY", "https://p.example:8443"},
                      {"HTTPS_PROXY", "https://p.example:8443"}}},
    {"no_port_accepted", "http://p.example",
     ProxyEnvironment{{"HTTP_PROXY", "http://p.example"}, {"HTTPS_PROXY", "http://p.example"}}},
    {"slash_path_accepted", "http://p.example:3128/",
     ProxyEnvironment{{"HTTP_PROXY", "http://p.example:3128/"},
                      {"HTTPS_PROXY", "http://p.example:3128/"}}},
    {"user_and_password_accepted", "http://u:pw@p.example:3128",
     ProxyEnvironment{{"HTTP_PROXY", "http://u:pw@p.example:3128"},
                      {"HTTPS_PROXY", "http://u:pw@p.example:3128"}}},
    {"empty_refused", "", std::nullopt},
    {"path_refused", "http://p.example/proxy", std::nullopt},
    {"query_refused", "http://p.example?x=1", std::nullopt},
    {"empty_query_refused", "http://p.example?", std::nullopt},
    {"fragment_refused", "http://p.example#f", std::nullopt},
    {"leading_blank_refused", " http://p.example", std::nullopt},
    {"trailing_line_feed_refused", "http://p.example\n", std::nullopt},
    {"ftp_refused", "ftp://p.example:21", std::nullopt},
    {"port_zero_refused", "http://p.example:0", std::nullopt},
    {"port_65536_refused", "http://p.example:65536", std::nullopt},
    {"host_missing_refused", "http://", std::nullopt},
    {"host_and_port_without_scheme_refused", "p.example:8080", std::nullopt},
    {"over_8192_bytes_refused", "http://" + repeated('a', 8186), std::nullopt},
};

class ManualProxy : public ::testing::TestWithParam<ManualCase> {};

TEST_P(ManualProxy, ValidatesAndStoresAsTyped) {
  auto result = InstallerProxy::manual(GetParam().address);
  if (GetParam().expected) {
    ASSERT_TRUE(result.ok()) << caseName(result.error());
    EXPECT_EQ(*result, *GetParam().expected);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), InstallerFailure::invalidProxy);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ManualProxy, ::testing::ValuesIn(kManualCases),
                         testsupport::CaseName());

TEST(InstallerProxyMode, RawValuesTitlesAndOrder) {
  EXPECT_EQ(kAllProxyModes[0], InstallerProxyMode::system);
  EXPECT_EQ(kAllProxyModes[2], InstallerProxyMode::direct);
  for (InstallerProxyMode mode : kAllProxyModes) {
    EXPECT_EQ(proxyModeFromRawValue(rawValue(mode)), mode);
  }
  EXPECT_EQ(rawValue(InstallerProxyMode::manual), "manual");
  EXPECT_EQ(proxyModeFromRawValue("System"), std::nullopt);
  EXPECT_EQ(proxyModeFromRawValue("none"), std::nullopt);
  EXPECT_EQ(title(InstallerProxyMode::system), "使用系统代理");
  EXPECT_EQ(title(InstallerProxyMode::manual), "填写代理地址");
  EXPECT_EQ(title(InstallerProxyMode::direct), "不设置代理");
}

// The desktop's proxy store in memory, so no test sees this machine's own settings.
class DesktopProxySettings : public ::testing::Test {
 protected:
  static constexpr const char* kSchema = "org.gnome.system.proxy";

  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    if (schema == nullptr) GTEST_SKIP() << "the desktop proxy schema is not installed";
    g_settings_schema_unref(schema);
    backend_ = g_memory_settings_backend_new();
  }
  void TearDown() override {
    if (backend_ != nullptr) g_object_unref(backend_);
  }

  // Writes one key of the schema `suffix` ("" for the parent, ".http", ...).
  void set(const char* suffix, const char* key, GVariant* value) {
    std::string id = std::string(kSchema) + suffix;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id.c_str(), TRUE);
    ASSERT_NE(schema, nullptr) << id;
    GSettings* settings = g_settings_new_full(schema, backend_, nullptr);
    EXPECT_TRUE(g_settings_set_value(settings, key, value)) << id << " " << key;
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  void setEndpoint(const char* suffix, const char* host, int port) {
    set(suffix, "host", g_variant_new_string(host));
    set(suffix, "port", g_variant_new_int32(port));
  }
  void setIgnoreHosts() {
    const gchar* hosts[] = {"localhost", "*.lan", nullptr};
    set("", "ignore-hosts", g_variant_new_strv(hosts, -1));
  }

  InstallerProxy current() const {
    return InstallerProxy::currentSystem(GSettingsProxySource(backend_));
  }

  GSettingsBackend* backend_ = nullptr;
};

TEST_F(DesktopProxySettings, NoneGivesNothingEvenWithHostsSet) {
  set("", "mode", g_variant_new_string("none"));
  setEndpoint(".http", "h", 3128);
  setIgnoreHosts();
  EXPECT_EQ(current(), InstallerProxy());
}

TEST_F(DesktopProxySettings, ManualEntriesBecomeVariablesWithoutCredentials) {
  set("", "mode", g_variant_new_string("manual"));
  set("", "use-same-proxy", g_variant_new_boolean(FALSE));
  setIgnoreHosts();
  setEndpoint(".http", "web.lan", 3128);
  set(".http", "use-authentication", g_variant_new_boolean(TRUE));
  set(".http", "authentication-user", g_variant_new_string("me"));
  set(".http", "authentication-password", g_variant_new_string("secret"));
  setEndpoint(".https", "tls.lan", 0);  // no port: not set
  setEndpoint(".socks", "fd00::2", 1080);
  InstallerProxy proxy = current();
  EXPECT_EQ(proxy.environment, (ProxyEnvironment{{"HTTP_PROXY", "http://web.lan:3128"},
                                                 {"ALL_PROXY", "socks5://[fd00::2]:1080"},
                                                 {"NO_PROXY", "localhost,*.lan"}}));
  EXPECT_FALSE(proxy.requiresManualAddress);
}

TEST_F(DesktopProxySettings, SameProxyMakesTheHttpEntryServeHttps) {
  set("", "mode", g_variant_new_string("manual"));
  set("", "use-same-proxy", g_variant_new_boolean(TRUE));
  set("", "ignore-hosts", g_variant_new_strv(nullptr, 0));
  setEndpoint(".http", "web.lan", 3128);
  setEndpoint(".https", "tls.lan", 8443);
  EXPECT_EQ(current().environment, (ProxyEnvironment{{"HTTP_PROXY", "http://web.lan:3128"},
                                                     {"HTTPS_PROXY", "http://web.lan:3128"}}));
}

TEST_F(DesktopProxySettings, AutomaticModesNeedAManualAddress) {
  set("", "mode", g_variant_new_string("auto"));
  set("", "autoconfig-url", g_variant_new_string("http://wpad.lan/proxy.pac"));
  setEndpoint(".http", "web.lan", 3128);  // ignored in automatic mode
  setIgnoreHosts();
  common::Json settings = GSettingsProxySource(backend_).proxySettings();
  ASSERT_NE(common::member(settings, "ProxyAutoConfigEnable"), nullptr);
  InstallerProxy proxy = current();
  EXPECT_EQ(proxy.environment, (ProxyEnvironment{{"NO_PROXY", "localhost,*.lan"}}));
  EXPECT_TRUE(proxy.requiresManualAddress);

  set("", "autoconfig-url", g_variant_new_string(""));
  settings = GSettingsProxySource(backend_).proxySettings();
  EXPECT_EQ(common::member(settings, "ProxyAutoConfigEnable"), nullptr);
  ASSERT_NE(common::member(settings, "ProxyAutoDiscoveryEnable"), nullptr);
  EXPECT_TRUE(current().requiresManualAddress);
}

TEST_F(DesktopProxySettings, MissingSchemaGivesAnEmptyDictionary) {
  EXPECT_EQ(GSettingsProxySource(backend_, "org.example.absent.proxy").proxySettings(),
            common::Json::object());
}

class FakeSource : public ProxySettingsSource {
 public:
  explicit FakeSource(common::Json settings) : settings_(std::move(settings)) {}
  common::Json proxySettings() const override { return settings_; }

 private:
  common::Json settings_;
};

TEST(CurrentSystem, SettingsThatAreNoDictionaryCountAsEmpty) {
  EXPECT_EQ(InstallerProxy::currentSystem(FakeSource(common::Json::array({1, 2}))),
            InstallerProxy());
  EXPECT_EQ(InstallerProxy::currentSystem(
                FakeSource({{"SOCKSEnable", 1}, {"SOCKSProxy", "s"}, {"SOCKSPort", 1080}}))
                .environment,
            (ProxyEnvironment{{"ALL_PROXY", "socks5://s:1080"}}));
}

// --- The session's proxy variables, when the desktop gives no proxy ---

using Variables = std::map<std::string, std::string>;

EnvironmentProxySource variablesSource(Variables variables) {
  return EnvironmentProxySource([variables = std::move(variables)](std::string_view name) {
    auto found = variables.find(std::string(name));
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  });
}

struct SessionCase {
  std::string name;
  std::string desktop;  // the desktop's settings dictionary, JSON object text
  Variables variables;
  ProxyEnvironment expected;
  bool requiresManualAddress = false;
};

void PrintTo(const SessionCase& row, std::ostream* out) {
  *out << row.name;
}

const SessionCase kSessionCases[] = {
    {.name = "no_desktop_proxy_takes_the_variables",
     .desktop = "{}",
     .variables = {{"HTTPS_PROXY", "http://p.lan:3128"},
                   {"HTTP_PROXY", "http://w.lan:8080"},
                   {"ALL_PROXY", "socks5://s.lan:1080"},
                   {"NO_PROXY", "localhost, *.lan,,"}},
     .expected = {{"HTTP_PROXY", "http://w.lan:8080"},
                  {"HTTPS_PROXY", "http://p.lan:3128"},
                  {"ALL_PROXY", "socks5://s.lan:1080"},
                  {"NO_PROXY", "localhost,*.lan"}}},
    {.name = "lower_case_name_wins",
     .desktop = "{}",
     .variables = {{"https_proxy", "http://lower.lan:1"},
                   {"HTTPS_PROXY", "http://upper.lan:2"},
                   {"no_proxy", "a"},
                   {"NO_PROXY", "b"}},
     .expected = {{"HTTPS_PROXY", "http://lower.lan:1"}, {"NO_PROXY", "a"}}},
    {.name = "empty_lower_case_value_counts_as_unset",
     .desktop = "{}",
     .variables = {{"http_proxy", ""}, {"HTTP_PROXY", "http://upper.lan:2"}},
     .expected = {{"HTTP_PROXY", "http://upper.lan:2"}}},
    {.name = "missing_port_is_the_schemes_default",
     .desktop = "{}",
     .variables = {{"http_proxy", "http://w.lan"}, {"all_proxy", "socks5://s.lan/"}},
     .expected = {{"HTTP_PROXY", "http://w.lan:80"}, {"ALL_PROXY", "socks5://s.lan:1080"}}},
    {.name = "http_all_proxy_serves_both_web_variables",
     .desktop = "{}",
     .variables = {{"ALL_PROXY", "http://all.lan:3128"}, {"HTTP_PROXY", "http://w.lan:8080"}},
     .expected = {{"HTTP_PROXY", "http://w.lan:8080"}, {"HTTPS_PROXY", "http://all.lan:3128"}}},
    {.name = "ipv6_host_kept_in_brackets",
     .desktop = "{}",
     .variables = {{"http_proxy", "http://[fd00::1]:8080"}},
     .expected = {{"HTTP_PROXY", "http://[fd00::1]:8080"}}},
    {.name = "leading_zeros_in_the_port_read_by_value",
     .desktop = "{}",
     .variables = {{"http_proxy", "http://w.lan:0080"}},
     .expected = {{"HTTP_PROXY", "http://w.lan:80"}}},
    {.name = "addresses_the_dictionary_cannot_carry_are_left_out",
     .desktop = "{}",
     .variables = {{"http_proxy", "http://user:secret@w.lan:8080"},
                   {"https_proxy", "https://tls.lan:443"},
                   {"all_proxy", "socks5h://s.lan:1080"}},
     .expected = {}},
    {.name = "invalid_addresses_are_left_out",
     .desktop = "{}",
     .variables = {{"http_proxy", "w.lan:8080"},
                   {"https_proxy", "http://p.lan:3128/path"},
                   {"all_proxy", "socks5://s.lan:99999"}},
     .expected = {}},
    {.name = "exceptions_alone_are_kept",
     .desktop = "{}",
     .variables = {{"no_proxy", "localhost"}},
     .expected = {{"NO_PROXY", "localhost"}}},
    {.name = "desktop_proxy_wins_over_the_variables",
     .desktop = R"({"HTTPEnable":1,"HTTPProxy":"desk.lan","HTTPPort":3128})",
     .variables = {{"http_proxy", "http://w.lan:8080"}, {"https_proxy", "http://p.lan:1"}},
     .expected = {{"HTTP_PROXY", "http://desk.lan:3128"}}},
    {.name = "automatic_desktop_proxy_wins_over_the_variables",
     .desktop = R"({"ProxyAutoDiscoveryEnable":1})",
     .variables = {{"http_proxy", "http://w.lan:8080"}},
     .expected = {},
     .requiresManualAddress = true},
    {.name = "desktop_exceptions_alone_give_way_to_the_variables",
     .desktop = R"({"ExceptionsList":["desk.lan"]})",
     .variables = {{"http_proxy", "http://w.lan:8080"}},
     .expected = {{"HTTP_PROXY", "http://w.lan:8080"}}},
    {.name = "nothing_anywhere", .desktop = "{}", .variables = {}, .expected = {}},
};

class SessionProxy : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionProxy, VariablesAreTheSystemProxyWhenTheDesktopHasNone) {
  auto desktop = common::parseJsonObject(GetParam().desktop);
  ASSERT_TRUE(desktop.has_value());
  InstallerProxy proxy =
      InstallerProxy::currentSystem(FakeSource(*desktop), variablesSource(GetParam().variables));
  EXPECT_EQ(proxy.environment, GetParam().expected);
  EXPECT_EQ(proxy.requiresManualAddress, GetParam().requiresManualAddress);
}

INSTANTIATE_TEST_SUITE_P(All, SessionProxy, ::testing::ValuesIn(kSessionCases),
                         testsupport::CaseName());

// The real store with nothing set, as on a desktop that never touched it: the variables count.
TEST_F(DesktopProxySettings, UnsetStoreLeavesTheSessionVariables) {
  set("", "mode", g_variant_new_string("none"));
  InstallerProxy proxy = InstallerProxy::currentSystem(
      GSettingsProxySource(backend_), variablesSource({{"https_proxy", "http://p.lan:3128"}}));
  EXPECT_EQ(proxy.environment, (ProxyEnvironment{{"HTTPS_PROXY", "http://p.lan:3128"}}));
  proxy = InstallerProxy::currentSystem(GSettingsProxySource(backend_, "org.example.absent.proxy"),
                                        variablesSource({{"all_proxy", "socks5://s.lan:1"}}));
  EXPECT_EQ(proxy.environment, (ProxyEnvironment{{"ALL_PROXY", "socks5://s.lan:1"}}));
}

// With no schemas at all the whole probe still runs: GSettings would abort on a missing one.
TEST(DiscoverTool, RunsWithoutAnyGSettingsSchema) {
  testsupport::TempDir root("lumo-engine-discover");
  testsupport::makeDirectories(root / "machine");
  testsupport::Process::Streams streams;
  streams.stdoutPath = root / "out.txt";
  int code = testsupport::runToCompletion(
      testsupport::onPrivateMachine(root / "machine", {LUMO_DISCOVER}),
      {"HOME=" + root.path(), "XDG_DATA_DIRS=" + root.path(), "GSETTINGS_BACKEND=memory"}, streams,
      /*asUser=*/false);
  EXPECT_EQ(code, 0);
  std::string output = testsupport::readFile(root / "out.txt").value_or("");
  EXPECT_NE(output.find("claudeBinary: (none)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("hasInstallation: false\n"), std::string::npos) << output;
  EXPECT_NE(output.find("systemProxy: environment={} requiresManualAddress=false\n"),
            std::string::npos)
      << output;
}

}  // namespace
}  // namespace installer
