// Install, uninstall, the return to the main application and the pickers, over fakes.

#include <QSignalSpy>

#include <functional>

#include "installer/app/installer_model.h"
#include "installer/app/tests/model_fixture.h"
#include "tests/support/case_name.h"

namespace modeltest {
namespace {

using installer::InstallerProxyMode;

// Builds an InstallerModel with makeModel, sets choices on it, calls its operations and compares
// the visible state with what the fakes recorded: script runs, mailbox deliveries, log lines and
// picker requests. Tables of named rows drive the parameterized suites; the RunningOperation tests
// take several calls in sequence or look at an operation halfway. Without a gate an operation has
// finished by the time its call returns, so results are checked at once; with one it stays busy
// until gate.open(), which finishes it before returning. Results, throws and gates therefore have
// to be set on the fakes before the call they should affect.
constexpr const char* kReady = "助手已就绪。你可以关闭此窗口。";
constexpr const char* kUninstalled = "刷新助手已卸载。Claude Code 和登录状态保持不变。";

// --- Refusals before the script: nothing runs and busy never turns on ---

struct RefusalCase {
  std::string name;
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in failure
  // messages, where it would otherwise dump the struct's bytes.
  friend void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }
  // Runs on the finished model before the signal spies are attached, so signals from its setters
  // are not counted.
  std::function<void(InstallerModel&)> arrange;
  // False builds the model with no program path; true creates a signed-in setup under the
  // temporary home and passes its program.
  bool withProgram;
  InstallerProxy systemProxy;
  // Also steers the set-up: configMissing makes the test delete the configuration file. Its case
  // name is the reason expected in the log.
  InstallerFailure failure;
};

// The first two rows change nothing on the model, so the automatic row also shows that a model
// without a saved installation starts in system proxy mode.
const std::vector<RefusalCase> kRefusalCases = {
    {"no_program_is_cli_missing", [](InstallerModel&) {}, false, {}, InstallerFailure::cliMissing},
    {"automatic_system_proxy",
     [](InstallerModel&) {},
     true,
     {{}, true},
     InstallerFailure::automaticProxy},
    {"invalid_manual_address",
     [](InstallerModel& model) {
       // Manual mode brings the typed address into play. This row's system settings are empty and
       // not automatic, so the refusal has to come from the address.
       model.setProxyMode(InstallerProxyMode::manual);
       model.setManualProxy("ftp://proxy:21");
     },
     true,
     {},
     InstallerFailure::invalidProxy},
    {"login_directory_without_config",
     [](InstallerModel& model) {
       model.setProxyMode(InstallerProxyMode::direct);  // validation comes before the proxy
     },
     true,
     {{}, true},
     InstallerFailure::configMissing},
};

// ModelFixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in testing::Test a second time.
class InstallRefusal : public ModelFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InstallRefusal, ReportsWithoutRunning) {
  const auto& row = GetParam();
  std::optional<std::string> program;
  if (row.withProgram) {
    program = makeSignedInSetup(home.path());
    // The row needs a usable program with nothing but its configuration absent, so the full setup
    // is made first and the one file is taken away.
    if (row.failure == InstallerFailure::configMissing) unlink((home / ".claude.json").c_str());
  }
  auto model = makeModel({.binary = program, .systemProxy = row.systemProxy});
  row.arrange(*model);
  // Attached after arrange, so both counts belong to install() alone.
  QSignalSpy busy(model.get(), &InstallerModel::busyChanged);
  QSignalSpy installed(model.get(), &InstallerModel::installedChanged);

  model->install();

  EXPECT_TRUE(operations.runs.empty());
  EXPECT_EQ(busy.count(), 0);
  EXPECT_EQ(installed.count(), 0);
  EXPECT_EQ(model->failure(), row.failure);
  EXPECT_FALSE(model->status().has_value());
  // A refusal opens the settings, where the choice that caused it can be changed.
  EXPECT_TRUE(model->showSettings());
  // The whole log is compared: a refusal writes one error line and no state=started line. The
  // first row gives "error event=helper_install state=failed reason=cliMissing".
  EXPECT_EQ(log->lines,
            (std::vector<std::string>{"error event=helper_install state=failed reason=" +
                                      std::string(installer::caseName(row.failure))}));
}

INSTANTIATE_TEST_SUITE_P(All, InstallRefusal, ::testing::ValuesIn(kRefusalCases),
                         testsupport::CaseName());

// --- The proxy environment handed to the script ---

const ProxyEnvironment kSavedManual = {{"ALL_PROXY", "socks5://10.0.0.2:1080"},
                                       {"NO_PROXY", "localhost,.internal"},
                                       {"http_proxy", "http://10.0.0.3:8080"}};

struct EnvironmentCase {
  std::string name;
  friend void PrintTo(const EnvironmentCase& row, std::ostream* out) { *out << row.name; }
  // Starts from manual mode with kSavedManual loaded; a row that leaves the mode alone tests the
  // manual path.
  std::function<void(InstallerModel&)> arrange;
  ProxyEnvironment expected;
};

// Holds copies of kSavedManual, so it must stay below it: objects in one file are initialized in
// the order they are defined. The saved set has NO_PROXY and a separate http_proxy, which one
// typed address could not reproduce, so the first two rows pass only if the saved variables are
// reused as a whole.
const std::vector<EnvironmentCase> kEnvironmentCases = {
    {"manual_unchanged_reuses_saved_exactly", [](InstallerModel&) {}, kSavedManual},
    {"manual_edited_back_to_saved_text_reuses_saved",
     [](InstallerModel& model) {
       // Moves the text away from the saved address before the next call puts it back. What counts
       // is the text at install time, not whether it was ever edited.
       model.setManualProxy("http://10.0.0.9:3128");
       model.setManualProxy("socks5://10.0.0.2:1080");
     },
     kSavedManual},
    {"manual_edited_is_rebuilt",
     [](InstallerModel& model) { model.setManualProxy("http://10.0.0.9:3128"); },
     InstallerProxy::manual("http://10.0.0.9:3128").value()},
    {"direct_is_empty",
     [](InstallerModel& model) { model.setProxyMode(InstallerProxyMode::direct); },
     {}},
    {"system_uses_start_up_settings",
     [](InstallerModel& model) { model.setProxyMode(InstallerProxyMode::system); },
     {{"HTTPS_PROXY", "http://127.0.0.1:6152"}}},
};

class InstallEnvironment : public ModelFixture,
                           public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(InstallEnvironment, ReachesTheScript) {
  const auto& row = GetParam();
  const auto program = makeSignedInSetup(home.path());
  // The system settings differ from the saved ones, so an environment taken from the wrong source
  // shows up in the comparison.
  auto model = makeModel({.binary = program,
                          .systemProxy = {{{"HTTPS_PROXY", "http://127.0.0.1:6152"}}, false},
                          .installed = true,
                          .saved = SavedInstallation{program, home.path(), kSavedManual}});
  // The saved proxy variables select manual mode. The first three rows rely on that and would test
  // another mode without it.
  ASSERT_EQ(model->proxyMode(), InstallerProxyMode::manual);
  row.arrange(*model);

  model->install();

  // Has to stop the test on failure, since the next lines index the first run.
  ASSERT_EQ(operations.runs.size(), 1u);
  EXPECT_EQ(operations.runs[0].action, InstallerAction::install);
  EXPECT_EQ(operations.runs[0].environment, row.expected);
  // The script gets the same configuration the model reports. The dereference needs one to exist,
  // which the signed-in setup provides.
  EXPECT_EQ(operations.runs[0].configuration, *model->configuration());
}

INSTANTIATE_TEST_SUITE_P(All, InstallEnvironment, ::testing::ValuesIn(kEnvironmentCases),
                         testsupport::CaseName());

// --- Visible state after each outcome ---

enum class Operation { install, uninstall, deliverMailbox };

// Start state and fake results come first, then everything expected afterwards. A default
// OperationResult means success.
struct OutcomeCase {
  std::string name;
  friend void PrintTo(const OutcomeCase& row, std::ostream* out) { *out << row.name; }
  Operation operation;
  bool installedBefore;
  OperationResult runResult;
  // For an install this matters only once the script has succeeded, since a failed script ends the
  // operation before the return.
  OperationResult deliveryResult;
  // Differs from installedBefore only where the script succeeded. A failed return does not undo an
  // install, and a failed uninstall leaves the helper installed.
  bool installed;
  // Each row sets either a status or a failure, never both: a success leaves a text and no
  // failure, an error the reverse.
  std::optional<std::string> status;
  std::optional<InstallerFailure> failure;
  // False only in the rows that end with kReady. A completed uninstall shows the settings again,
  // as a failure does.
  bool showSettings;
  // The complete log in order. A return on its own writes no started line, and a return that fails
  // within an install is logged as helper_install, not helper_return.
  std::vector<std::string> log;
};

// A cancelled result carries no failure of its own to show, so each operation supplies one:
// installFailed, uninstallFailed, or appMissing for the return. A failure named by the fake, such
// as invalidSignature, is passed through unchanged.
const std::vector<OutcomeCase> kOutcomeCases = {
    {"install_and_return_succeed",
     Operation::install,
     false,
     {},
     {},
     true,
     kReady,
     std::nullopt,
     false,
     {"info event=helper_install state=started",
      "info event=helper_install state=completed next=return_to_app",
      "info event=helper_return state=completed"}},
    {"install_script_failure_is_shown",
     Operation::install,
     false,
     failed(InstallerFailure::invalidSignature),
     {},
     false,
     std::nullopt,
     InstallerFailure::invalidSignature,
     true,
     {"info event=helper_install state=started",
      "error event=helper_install state=failed reason=invalidSignature"}},
    {"install_cancelled_is_install_failed",
     Operation::install,
     false,
     cancelled(),
     {},
     false,
     std::nullopt,
     InstallerFailure::installFailed,
     true,
     {"info event=helper_install state=started",
      "error event=helper_install state=failed reason=installFailed"}},
    {"app_missing_after_install_keeps_installed",
     Operation::install,
     false,
     {},
     failed(InstallerFailure::appMissing),
     true,
     std::nullopt,
     InstallerFailure::appMissing,
     true,
     {"info event=helper_install state=started",
      "info event=helper_install state=completed next=return_to_app",
      "error event=helper_install state=failed reason=appMissing"}},
    {"uninstall_succeeds",
     Operation::uninstall,
     true,
     {},
     {},
     false,
     kUninstalled,
     std::nullopt,
     true,
     {"info event=helper_uninstall state=started", "info event=helper_uninstall state=completed"}},
    {"uninstall_failure_is_shown",
     Operation::uninstall,
     true,
     failed(InstallerFailure::filesMissing),
     {},
     true,
     std::nullopt,
     InstallerFailure::filesMissing,
     true,
     {"info event=helper_uninstall state=started",
      "error event=helper_uninstall state=failed reason=filesMissing"}},
    {"uninstall_cancelled_is_uninstall_failed",
     Operation::uninstall,
     true,
     cancelled(),
     {},
     true,
     std::nullopt,
     InstallerFailure::uninstallFailed,
     true,
     {"info event=helper_uninstall state=started",
      "error event=helper_uninstall state=failed reason=uninstallFailed"}},
    {"return_succeeds",
     Operation::deliverMailbox,
     true,
     {},
     {},
     true,
     kReady,
     std::nullopt,
     false,
     {"info event=helper_return state=completed"}},
    {"return_app_missing",
     Operation::deliverMailbox,
     true,
     {},
     failed(InstallerFailure::appMissing),
     true,
     std::nullopt,
     InstallerFailure::appMissing,
     true,
     {"error event=helper_return state=failed reason=appMissing"}},
    {"return_other_error_is_app_missing",
     Operation::deliverMailbox,
     false,
     {},
     cancelled(),
     false,
     std::nullopt,
     InstallerFailure::appMissing,
     true,
     {"error event=helper_return state=failed reason=appMissing"}},
};

// Lets one test body serve all three operations. A new Operation value needs a case here, or the
// call silently does nothing.
void run(InstallerModel& model, Operation operation) {
  switch (operation) {
    case Operation::install:
      return model.install();
    case Operation::uninstall:
      return model.uninstall();
    case Operation::deliverMailbox:
      return model.deliverMailbox();
  }
}

class OperationOutcome : public ModelFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OperationOutcome, LeavesTheVisibleState) {
  const auto& row = GetParam();
  const auto program = makeSignedInSetup(home.path());
  auto model = makeModel({.binary = program, .installed = row.installedBefore});
  // Begins with the settings open for a return, so a success has to close them, and closed for the
  // others, so a failure or an uninstall has to open them.
  model->setShowSettings(row.operation == Operation::deliverMailbox ? true : false);
  // Not a valid address, which does no harm: an install here stays in system mode and does not
  // check the manual text. It only has to come through unchanged.
  model->setManualProxy("kept");
  operations.runResult = row.runResult;
  operations.deliveryResult = row.deliveryResult;
  // Stores the value read at each signal rather than a count, so the order of changes is checked
  // too.
  std::vector<bool> busyValues;
  QObject::connect(model.get(), &InstallerModel::busyChanged,
                   [&] { busyValues.push_back(model->busy()); });

  run(*model, row.operation);

  // Exactly one change on and one off. A flag left set, a repeated signal or a wrong order would
  // fail here.
  EXPECT_EQ(busyValues, (std::vector<bool>{true, false}));
  EXPECT_EQ(model->installed(), row.installed);
  EXPECT_EQ(model->status(), row.status);
  EXPECT_EQ(model->failure(), row.failure);
  EXPECT_EQ(model->showSettings(), row.showSettings);
  EXPECT_EQ(log->lines, row.log);
  // The choices survive every outcome.
  EXPECT_EQ(model->binaryPath(), program);
  EXPECT_EQ(model->profilePath(), home.path());
  EXPECT_EQ(model->manualProxy(), "kept");
  if (row.operation != Operation::uninstall) {
    // A return always attempts delivery, an install only after the script succeeded. With
    // app_missing_after_install_keeps_installed the script result is ok, so one delivery is
    // expected although it fails.
    const bool delivered = row.operation == Operation::deliverMailbox || row.runResult.ok();
    EXPECT_EQ(operations.deliveries,
              delivered ? std::vector<std::string>{mailbox()} : std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(All, OperationOutcome, ::testing::ValuesIn(kOutcomeCases),
                         testsupport::CaseName());

using RunningOperation = ModelFixture;

// --- Something thrown inside an operation ---

struct ThrowCase {
  std::string name;
  friend void PrintTo(const ThrowCase& row, std::ostream* out) { *out << row.name; }
  Operation operation;
  bool runThrows;
  bool deliveryThrows;
  // Belongs to the operation that was started, not to the step that threw: when the return throws
  // inside an install, this is installFailed. A return that reports appMissing as a result keeps
  // that reason instead.
  InstallerFailure failure;
  std::string event;
};

const std::vector<ThrowCase> kThrowCases = {
    {"install_script_throws", Operation::install, true, false, InstallerFailure::installFailed,
     "helper_install"},
    {"install_return_throws", Operation::install, false, true, InstallerFailure::installFailed,
     "helper_install"},
    {"uninstall_script_throws", Operation::uninstall, true, false,
     InstallerFailure::uninstallFailed, "helper_uninstall"},
    {"return_throws", Operation::deliverMailbox, false, true, InstallerFailure::appMissing,
     "helper_return"},
};

class OperationThrows : public ModelFixture, public ::testing::WithParamInterface<ThrowCase> {};

// Quitting is refused while busy: a flag left set would keep the application from closing.
TEST_P(OperationThrows, ClearsBusyAndReportsItsOwnFailure) {
  const auto& row = GetParam();
  const auto program = makeSignedInSetup(home.path());
  auto model = makeModel({.binary = program, .installed = row.operation != Operation::install});
  operations.runThrows = row.runThrows;
  operations.deliveryThrows = row.deliveryThrows;
  // What the failure is at the moment busy clears: already the one reported.
  std::vector<std::optional<InstallerFailure>> failureWhenIdle;
  QObject::connect(model.get(), &InstallerModel::busyChanged, [&] {
    if (!model->busy()) failureWhenIdle.push_back(model->failure());
  });

  run(*model, row.operation);

  EXPECT_EQ(failureWhenIdle, (std::vector<std::optional<InstallerFailure>>{row.failure}));
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(model->failure(), row.failure);
  EXPECT_FALSE(model->status().has_value());
  EXPECT_TRUE(model->showSettings());
  ASSERT_FALSE(log->lines.empty());
  EXPECT_EQ(log->lines.back(), "error event=" + row.event + " state=failed reason=" +
                                   std::string(installer::caseName(row.failure)));

  // The next press runs again.
  operations.runThrows = operations.deliveryThrows = false;
  run(*model, row.operation);
  EXPECT_FALSE(model->hasFailure());
}

INSTANTIATE_TEST_SUITE_P(All, OperationThrows, ::testing::ValuesIn(kThrowCases),
                         testsupport::CaseName());

// --- A failure already shown goes away when the next operation starts its work ---

TEST_F(RunningOperation, UninstallAndReturnClearAFailureAlreadyShown) {
  // Declared before the model, so it outlives it: the fake keeps a pointer to the gate while a run
  // waits.
  Gate gate;
  operations.runGate = &gate;
  testsupport::makeDirectories(home / "profile");
  auto model = makeModel({.installed = true});
  model->install();  // no program: refused before anything runs
  ASSERT_EQ(model->failure(), InstallerFailure::cliMissing);

  model->uninstall();
  EXPECT_TRUE(model->busy());
  EXPECT_FALSE(model->hasFailure());  // cleared as the script starts, not when it ends
  gate.open();
  EXPECT_FALSE(model->hasFailure());

  operations.deliveryResult = failed(InstallerFailure::appMissing);
  // The gate holds script runs only, so a return finishes within the call.
  model->deliverMailbox();
  ASSERT_EQ(model->failure(), InstallerFailure::appMissing);
  operations.deliveryResult = {};
  model->deliverMailbox();
  EXPECT_FALSE(model->hasFailure());
  EXPECT_EQ(model->status(), kReady);
}

// --- Running operations: statuses on the way, the busy guard, cancellation ---

TEST_F(RunningOperation, SecondPressWhileBusyDoesNothing) {
  Gate gate;
  operations.runGate = &gate;
  const auto program = makeSignedInSetup(home.path());
  // Starting installed rules out a missing helper as the reason why the later uninstall and return
  // do nothing.
  auto model = makeModel({.binary = program, .installed = true});
  model->setShowSettings(true);
  std::vector<std::string> statuses;
  // A cleared status would be recorded as an empty string. The expected list has none, so the
  // texts replace each other directly.
  QObject::connect(model.get(), &InstallerModel::statusChanged,
                   [&] { statuses.push_back(model->status().value_or("")); });

  model->install();
  ASSERT_TRUE(model->busy());
  model->install();
  model->uninstall();
  model->deliverMailbox();
  EXPECT_EQ(operations.runs.size(), 1u);
  // The return waits for the script; nothing is delivered while the gate is closed.
  EXPECT_TRUE(operations.deliveries.empty());

  gate.open();
  EXPECT_FALSE(model->busy());
  // The single delivery belongs to the first install. The presses made while busy were dropped,
  // not queued.
  EXPECT_EQ(operations.deliveries.size(), 1u);
  EXPECT_EQ(statuses, (std::vector<std::string>{"正在安装刷新助手…",
                                                "助手已安装，正在返回 lumoGauge…", kReady}));
}

TEST_F(RunningOperation, CancellationReachesTheScriptRun) {
  Gate gate;
  operations.runGate = &gate;
  const auto program = makeSignedInSetup(home.path());
  auto model = makeModel({.binary = program});
  model->cancelRunningOperation();  // nothing runs yet: no effect on the next run

  model->install();
  ASSERT_EQ(operations.runs.size(), 1u);
  // The earlier cancel must not carry over, or an install started after it would be stopped at
  // once.
  EXPECT_FALSE(operations.runs[0].stop.stop_requested());
  model->cancelRunningOperation();
  // Cancelling only requests a stop. The operation stays unfinished until the script run returns,
  // which the gate delays.
  EXPECT_TRUE(operations.runs[0].stop.stop_requested());
  gate.open();

  // runResult was left at success, so this failure can only come from the stop request.
  EXPECT_EQ(model->failure(), InstallerFailure::installFailed);
  EXPECT_FALSE(model->busy());
  EXPECT_FALSE(model->installed());
}

TEST_F(RunningOperation, UninstallWithoutProgramUsesPlaceholder) {
  testsupport::makeDirectories(home / "profile");
  // The saved program does not exist, and the profile directory is created without a .claude.json,
  // so an install could not start from here.
  auto model = makeModel({.installed = true,
                          .saved = SavedInstallation{
                              "/gone/claude", home / "profile", {{"HTTPS_PROXY", "http://p:1"}}}});
  // Makes the empty environment below meaningful: there are saved proxy variables that could have
  // been passed on.
  ASSERT_EQ(model->proxyMode(), InstallerProxyMode::manual);

  model->uninstall();

  ASSERT_EQ(operations.runs.size(), 1u);
  EXPECT_EQ(operations.runs[0].action, InstallerAction::uninstall);
  // The absent program is replaced by /usr/bin/false, while the configuration path still follows
  // the saved profile directory. Removing the helper thus needs neither file to exist.
  EXPECT_EQ(operations.runs[0].configuration,
            InstallerConfiguration("/usr/bin/false", home / "profile/.claude.json", std::nullopt,
                                   home.path()));
  EXPECT_TRUE(operations.runs[0].environment.empty());  // never proxy variables
  EXPECT_FALSE(model->installed());
  EXPECT_EQ(model->proxyMode(), InstallerProxyMode::manual);
}

// --- The pickers ---

struct PickerCase {
  std::string name;
  friend void PrintTo(const PickerCase& row, std::ostream* out) { *out << row.name; }
  bool profile;  // selectProfile, else selectBinary
  // First whether the dialog was confirmed, then the path. A path that comes with a cancelled
  // dialog is ignored.
  installer::FilePickerAnswer answer;
  // Covers two effects that go together: the choice is replaced and the failure on show is
  // cleared.
  bool changes;
};

// An empty confirmation differs by picker: the program is optional and gets cleared, while the
// login directory keeps its value and the failure stays.
const std::vector<PickerCase> kPickerCases = {
    {"program_confirmed", false, {true, "/chosen/claude"}, true},
    {"program_confirmed_without_path_clears_it", false, {true, std::nullopt}, true},
    {"program_cancelled_changes_nothing", false, {false, "/chosen/claude"}, false},
    {"login_directory_confirmed", true, {true, "/chosen/profile"}, true},
    {"login_directory_confirmed_without_path", true, {true, std::nullopt}, false},
    {"login_directory_cancelled_changes_nothing", true, {false, "/chosen/profile"}, false},
};

class PickerAnswer : public ModelFixture, public ::testing::WithParamInterface<PickerCase> {};

TEST_P(PickerAnswer, UpdatesChoiceAndFailure) {
  const auto& row = GetParam();
  auto model = makeModel({.binary = "/opt/tools/claude"});
  // Puts a failure on show first, so the test can tell whether the answer clears it.
  model->install();  // the program does not exist
  ASSERT_EQ(model->failure(), InstallerFailure::cliMissing);
  picker->answer = row.answer;

  row.profile ? model->selectProfile() : model->selectBinary();

  ASSERT_EQ(picker->requests.size(), 1u);
  EXPECT_EQ(model->hasFailure(), !row.changes);
  if (row.profile) {
    // The path is dereferenced only for a change, and the login directory row with a change has
    // one. Otherwise the default, the home directory, must remain.
    EXPECT_EQ(model->profilePath(), row.changes ? *row.answer.path : home.path());
  } else {
    EXPECT_EQ(model->binaryPath(), row.changes ? row.answer.path : "/opt/tools/claude");
  }
}

INSTANTIATE_TEST_SUITE_P(All, PickerAnswer, ::testing::ValuesIn(kPickerCases),
                         testsupport::CaseName());

TEST_F(RunningOperation, PickersAskWithTheirTitlesAndFolders) {
  // The start folder must exist, or the picker falls back to home. Neither folder contains a
  // program; the folder alone decides.
  testsupport::makeDirectories(home / ".local/bin");
  testsupport::makeDirectories(home / "tools");
  auto model = makeModel({.preview = true});  // the pickers open even in preview
  model->selectBinary();
  model->selectProfile();
  // Shares the fake picker with the first model, so all three requests end up in one list in call
  // order.
  auto withProgram = makeModel({.binary = home / "tools/claude"});
  withProgram->selectBinary();

  using installer::FilePickerRequest;
  const std::vector<FilePickerRequest> expected = {
      {"选择官方 Claude Code 程序", "选择", std::nullopt, false, home / ".local/bin"},
      {"选择 Claude 登录目录", "选择",
       "请选择包含 .claude.json 的目录。默认登录目录是你的个人文件夹。", true, home.path()},
      {"选择官方 Claude Code 程序", "选择", std::nullopt, false, home / "tools"},
  };
  EXPECT_EQ(picker->requests, expected);
}

// A folder that is gone would leave the dialog wherever the process was started.
TEST_F(RunningOperation, PickersStartAtHomeWhenTheirFolderIsMissing) {
  auto model = makeModel({});  // no program and no ~/.local/bin
  model->selectBinary();
  auto withProgram = makeModel({.binary = "/nonexistent/tools/claude"});
  withProgram->selectBinary();
  auto withProfile =
      makeModel({.installed = true, .saved = SavedInstallation{"/bin/true", home / "gone", {}}});
  withProfile->selectProfile();

  // Needed before the loop, which would pass without checking anything if no request had been
  // made.
  ASSERT_EQ(picker->requests.size(), 3u);
  for (const auto& request : picker->requests) EXPECT_EQ(request.startFolder, home.path());
}

TEST_F(RunningOperation, ChosenLoginDirectoryIsValidatedByTheNextInstall) {
  const auto program = makeSignedInSetup(home.path());
  testsupport::makeDirectories(home / "empty");
  auto model = makeModel({.binary = program});
  // The folder exists but has no .claude.json, while home has a complete sign-in. The install can
  // fail only if it uses the new choice.
  picker->answer = {true, home / "empty"};
  model->selectProfile();
  model->install();
  EXPECT_EQ(model->failure(), InstallerFailure::configMissing);
  EXPECT_TRUE(operations.runs.empty());
}

}  // namespace
}  // namespace modeltest
