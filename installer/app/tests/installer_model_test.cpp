// The model's state after construction, its configuration and the automatic start.

#include <QSignalSpy>

#include <unistd.h>

#include "installer/app/installer_model.h"
#include "installer/app/tests/model_fixture.h"
#include "tests/support/case_name.h"

namespace modeltest {
namespace {

using installer::InstallerProxyMode;

// --- How an earlier installation's proxy becomes the initial choice ---

struct ProxyCase {
  std::string name;
  friend void PrintTo(const ProxyCase& row, std::ostream* out) { *out << row.name; }
  ProxyEnvironment saved;
  ProxyEnvironment system;
  InstallerProxyMode mode;
  std::string manualProxy;
  std::optional<InstallerProxyMode> remembered = std::nullopt;  // by the last install
};

const std::vector<ProxyCase> kProxyCases = {
    {"equal_to_system_stays_system",
     {{"HTTP_PROXY", "http://p:1"}, {"HTTPS_PROXY", "http://p:1"}},
     {{"HTTPS_PROXY", "http://p:1"}, {"HTTP_PROXY", "http://p:1"}},
     InstallerProxyMode::system,
     ""},
    {"both_empty_stays_system", {}, {}, InstallerProxyMode::system, ""},
    {"all_proxy_looked_up_first",
     {{"HTTP_PROXY", "http://a:1"}, {"ALL_PROXY", "socks5://b:2"}},
     {},
     InstallerProxyMode::manual,
     "socks5://b:2"},
    {"lower_case_all_proxy_before_https",
     {{"HTTPS_PROXY", "http://a:1"}, {"all_proxy", "http://c:3"}},
     {{"HTTPS_PROXY", "http://a:1"}},
     InstallerProxyMode::manual,
     "http://c:3"},
    {"only_no_proxy_is_direct", {{"NO_PROXY", "localhost"}}, {}, InstallerProxyMode::direct, ""},
    {"empty_saved_with_system_entries_is_direct",
     {},
     {{"HTTPS_PROXY", "http://p:1"}},
     InstallerProxyMode::direct,
     ""},
    {"remembered_system_stays_system_when_none_is_detected_now",
     {{"HTTPS_PROXY", "http://p:1"}},
     {},
     InstallerProxyMode::system,
     "",
     InstallerProxyMode::system},
    {"remembered_system_stays_system_when_another_is_detected_now",
     {},
     {{"HTTPS_PROXY", "http://p:1"}},
     InstallerProxyMode::system,
     "",
     InstallerProxyMode::system},
    {"remembered_direct_stays_direct_although_equal_to_system",
     {},
     {},
     InstallerProxyMode::direct,
     "",
     InstallerProxyMode::direct},
    {"remembered_manual_keeps_an_address_equal_to_the_systems",
     {{"HTTPS_PROXY", "http://p:1"}},
     {{"HTTPS_PROXY", "http://p:1"}},
     InstallerProxyMode::manual,
     "http://p:1",
     InstallerProxyMode::manual},
};

class SavedProxyDerivation : public ModelFixture,
                             public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(SavedProxyDerivation, SetsModeAndAddress) {
  const auto& row = GetParam();
  InstallerProxy system{row.system, false};
  proxyModeMemory->mode = row.remembered;
  auto model = makeModel({.binary = "/bin/true",
                          .systemProxy = system,
                          .installed = true,
                          .saved = SavedInstallation{"/bin/true", home.path(), row.saved}});
  EXPECT_EQ(model->proxyMode(), row.mode);
  EXPECT_EQ(model->manualProxy(), row.manualProxy);
  EXPECT_EQ(model->profilePath(), home.path());
}

INSTANTIATE_TEST_SUITE_P(All, SavedProxyDerivation, ::testing::ValuesIn(kProxyCases),
                         testsupport::CaseName());

TEST_F(ModelFixture, ASuccessfulInstallRemembersTheModeAFailedOneDoesNot) {
  const auto program = makeSignedInSetup(home.path());
  auto model = makeModel({.binary = program});
  model->setProxyMode(InstallerProxyMode::direct);
  operations.runResult = failed(InstallerFailure::installFailed);
  model->install();
  EXPECT_EQ(proxyModeMemory->mode, std::nullopt);

  operations.runResult = {};
  model->install();
  EXPECT_EQ(proxyModeMemory->mode, InstallerProxyMode::direct);
}

// --- Construction ---

using ModelConstruction = ModelFixture;

TEST_F(ModelConstruction, PreviewHasSampleDataAndDoesNothing) {
  // Built directly rather than through makeModel, so that previewStartup and the real services are
  // in place, and the calls below would have real effects if a preview did not stop them.
  InstallerModel model(true);
  EXPECT_EQ(model.binaryPath(), "/Users/you/.local/bin/claude");
  EXPECT_FALSE(model.installed());
  EXPECT_EQ(model.proxyMode(), InstallerProxyMode::system);
  EXPECT_EQ(model.systemProxy().environment,
            (ProxyEnvironment{{"HTTPS_PROXY", "http://127.0.0.1:6152"}}));

  // The spies are attached after construction, so they count only what the four calls below cause.
  // The operations return on isPreview_ before a BusyScope exists or a status is set, hence zero
  // signals.
  QSignalSpy busy(&model, &InstallerModel::busyChanged);
  QSignalSpy status(&model, &InstallerModel::statusChanged);
  model.startIfNeeded();
  model.install();
  model.uninstall();
  model.deliverMailbox();
  EXPECT_FALSE(model.started());
  EXPECT_EQ(busy.count(), 0);
  EXPECT_EQ(status.count(), 0);
}

// Without a program there is no configuration, the case install reports as cliMissing. The login
// directory still has a value, since it falls back to home.
TEST_F(ModelConstruction, NothingFoundLeavesNoConfiguration) {
  auto model = makeModel({});
  EXPECT_FALSE(model->binaryPath().has_value());
  EXPECT_FALSE(model->hasBinary());
  EXPECT_EQ(model->profilePath(), home.path());
  EXPECT_FALSE(model->configuration().has_value());
  EXPECT_FALSE(model->busy());
  EXPECT_FALSE(model->hasStatus());
  EXPECT_FALSE(model->hasFailure());
  EXPECT_FALSE(model->showSettings());
}

TEST_F(ModelConstruction, ConfigurationOmitsLoginDirectoryEqualToHome) {
  // The link is spelled differently from home but leads to the same directory, so comparing the
  // two as plain text would not be enough.
  const std::string link = home / "profile-link";
  ASSERT_EQ(symlink(home.path().c_str(), link.c_str()), 0);
  testsupport::makeDirectories(home / "elsewhere");

  auto model = makeModel({.binary = "/bin/true",
                          .installed = true,
                          .saved = SavedInstallation{"/bin/true", link, {}}});
  auto linked = model->configuration();
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->binary(), "/bin/true");
  // The configuration file keeps the path as it was saved, through the link; it is not rewritten
  // to the resolved directory.
  EXPECT_EQ(linked->config(), link + "/.claude.json");
  EXPECT_FALSE(linked->profileDirectory().has_value());
  EXPECT_EQ(linked->mailbox(), mailbox());

  // The counterpart: a directory that really differs from home has to be named in the
  // configuration.
  auto other = makeModel({.binary = "/bin/true",
                          .installed = true,
                          .saved = SavedInstallation{"/bin/true", home / "elsewhere", {}}});
  EXPECT_EQ(other->configuration()->profileDirectory(), home / "elsewhere");
}

TEST_F(ModelConstruction, QmlFacingTexts) {
  // The second field is requiresManualAddress. It decides the note here even though the
  // environment is empty, and settleProxyEnvironment refuses system mode with automaticProxy in
  // the same state.
  auto manual = makeModel({.systemProxy = {{}, true}});
  EXPECT_EQ(manual->systemProxyNote(), "系统使用自动代理。请手动填写可直接连接的代理地址。");
  auto detected = makeModel({.systemProxy = {{{"ALL_PROXY", "socks5://p:1"}}, false}});
  EXPECT_EQ(detected->systemProxyNote(), "已检测到系统代理。");
  // NO_PROXY lists exceptions and names no proxy, so the note is the one for nothing detected
  // although the environment is not empty.
  auto none = makeModel({.systemProxy = {{{"NO_PROXY", "localhost"}}, false}});
  EXPECT_EQ(none->systemProxyNote(), "未检测到系统代理。需要代理时，可手动填写。");

  const auto modes = none->proxyModes();
  // Fatal, because the indexing below needs all three entries.
  ASSERT_EQ(modes.size(), 3);
  EXPECT_EQ(modes[0].toMap()["value"], "system");
  EXPECT_EQ(modes[0].toMap()["title"], "使用系统代理");
  EXPECT_EQ(modes[2].toMap()["value"], "direct");

  QSignalSpy changed(none.get(), &InstallerModel::proxyModeChanged);
  none->setProxyModeText("manual");
  none->setProxyModeText("manual");  // every assignment notifies
  none->setProxyModeText("bogus");   // ignored
  EXPECT_EQ(none->proxyModeText(), "manual");
  // Two assignments of "manual" give two signals, the second without a change of value; "bogus"
  // adds none and leaves the mode alone.
  EXPECT_EQ(changed.count(), 2);
}

// --- The automatic start ---

struct StartCase {
  std::string name;
  friend void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }
  bool installed;
  bool savedRecord;
  std::size_t runs;
  std::size_t deliveries;
  std::optional<InstallerFailure> failure;
  std::vector<std::string> log;
  std::optional<InstallerFailure> check = std::nullopt;  // what the installation check finds
};

const std::vector<StartCase> kStartCases = {
    {"fresh_machine_installs_and_returns",
     false,
     false,
     1,
     1,
     std::nullopt,
     {"info event=helper_launch installed=false", "info event=helper_install state=started",
      "info event=helper_install state=completed next=return_to_app",
      "info event=helper_return state=completed"}},
    {"earlier_installation_returns_at_once",
     true,
     true,
     0,
     1,
     std::nullopt,
     {"info event=helper_launch installed=true", "info event=helper_return state=completed"}},
    {"unreadable_record_reports_install_failed",
     true,
     false,
     0,
     0,
     InstallerFailure::installFailed,
     {"info event=helper_launch installed=true",
      "error event=helper_launch state=failed reason=installFailed"}},
    {"agent_not_serving_reports_install_failed_without_handing_over",
     true,
     true,
     0,
     0,
     InstallerFailure::installFailed,
     {"info event=helper_launch installed=true",
      "error event=helper_return state=failed reason=installFailed"},
     InstallerFailure::installFailed},
    {"recorded_program_gone_reports_cli_missing_without_handing_over",
     true,
     true,
     0,
     0,
     InstallerFailure::cliMissing,
     {"info event=helper_launch installed=true",
      "error event=helper_return state=failed reason=cliMissing"},
     InstallerFailure::cliMissing},
};

class StartIfNeeded : public ModelFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartIfNeeded, RunsTheFlowOnce) {
  const auto& row = GetParam();
  const auto program = makeSignedInSetup(home.path());
  std::optional<SavedInstallation> saved;
  if (row.savedRecord) saved = SavedInstallation{program, home.path(), {}};
  auto model = makeModel({.binary = program, .installed = row.installed, .saved = saved});
  if (row.check) operations.checkResult = common::fail(*row.check);

  model->startIfNeeded();
  model->startIfNeeded();  // a second appearance of the window starts nothing

  EXPECT_TRUE(model->started());
  EXPECT_EQ(operations.runs.size(), row.runs);
  EXPECT_EQ(operations.deliveries.size(), row.deliveries);
  EXPECT_EQ(model->failure(), row.failure);
  EXPECT_EQ(log->lines, row.log);
  EXPECT_FALSE(model->busy());
  EXPECT_TRUE(model->installed());
  if (row.failure) {
    EXPECT_FALSE(model->status().has_value());
    EXPECT_TRUE(model->showSettings());
  } else {
    EXPECT_EQ(model->status(), "助手已就绪。你可以关闭此窗口。");
    EXPECT_FALSE(model->showSettings());
  }
}

INSTANTIATE_TEST_SUITE_P(All, StartIfNeeded, ::testing::ValuesIn(kStartCases),
                         testsupport::CaseName());

// --- Whether the installation still serves ---

class InstallationCheck : public ModelFixture {
 protected:
  // A model that started over a complete earlier installation and says it is ready.
  std::unique_ptr<InstallerModel> readyModel() {
    program = makeSignedInSetup(home.path());
    auto model = makeModel({.binary = program,
                            .installed = true,
                            .saved = SavedInstallation{program, home.path(), {}}});
    model->startIfNeeded();
    EXPECT_EQ(model->status(), "助手已就绪。你可以关闭此窗口。");
    return model;
  }
  std::string program;
};

TEST_F(InstallationCheck, ChecksTheRecordedProgramNotTheCurrentChoice) {
  auto model = readyModel();
  picker->answer = {true, home / "other-claude"};
  model->selectBinary();
  // Until the reinstall, the installed helper still runs the recorded program.
  EXPECT_FALSE(model->status().has_value());

  model->deliverMailbox();

  ASSERT_EQ(operations.checks.size(), 2u);
  for (const auto& check : operations.checks) {
    EXPECT_EQ(check.home, home.path());
    EXPECT_EQ(check.binary, program);
  }
  EXPECT_EQ(operations.deliveries.size(), 2u);
}

TEST_F(InstallationCheck, RaisedWindowShowsAnInstallationThatStoppedServing) {
  auto model = readyModel();
  model->recheckInstallation();
  EXPECT_FALSE(model->hasFailure());
  EXPECT_EQ(model->status(), "助手已就绪。你可以关闭此窗口。");

  operations.checkResult = common::fail(InstallerFailure::installFailed);
  model->recheckInstallation();

  EXPECT_EQ(model->failure(), InstallerFailure::installFailed);
  EXPECT_FALSE(model->status().has_value());
  EXPECT_TRUE(model->showSettings());
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(operations.deliveries.size(), 1u);  // raising hands nothing over
  EXPECT_EQ(log->lines.back(), "error event=helper_launch state=failed reason=installFailed");
}

TEST_F(InstallationCheck, RaisedWindowChecksNothingBeforeTheStartOrWithoutAnInstallation) {
  const auto signedIn = makeSignedInSetup(home.path());
  auto model = makeModel({.binary = signedIn, .installed = false});
  model->recheckInstallation();
  model->startIfNeeded();  // installs and hands over
  model->uninstall();
  model->recheckInstallation();
  EXPECT_TRUE(operations.checks.empty());
  EXPECT_FALSE(model->hasFailure());
}

}  // namespace
}  // namespace modeltest
