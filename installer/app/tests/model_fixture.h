#pragma once
// Fakes for the model's side effects and services, and a fixture that owns them with a
// temporary home.

#include <coroutine>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/installation/installation_layout.h"
#include "common/paths.h"
#include "installer/app/installer_model.h"
#include "tests/support/test_support.h"

namespace modeltest {

using installer::EngineError;
using installer::InstallerAction;
using installer::InstallerConfiguration;
using installer::InstallerFailure;
using installer::InstallerModel;
using installer::InstallerProxy;
using installer::OperationResult;
using installer::ProxyEnvironment;
using SavedInstallation = installer::InstallerDiscovery::SavedInstallation;

inline OperationResult failed(InstallerFailure failure) {
  return common::fail(EngineError(failure));
}
inline OperationResult cancelled() {
  return common::fail(EngineError(common::Cancelled{}));
}

/// Holds coroutines awaiting opened() until open() resumes them, on the calling thread.
class Gate {
 public:
  // The awaiter only points at the gate: co_await may copy it.
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return gate->opened_; }
    void await_suspend(std::coroutine_handle<> waiting) { gate->waiting_.push_back(waiting); }
    void await_resume() const noexcept {}
  };
  Awaiter opened() { return {this}; }
  void open() {
    opened_ = true;
    auto waiting = std::exchange(waiting_, {});
    for (auto handle : waiting) handle.resume();
  }

 private:
  bool opened_ = false;
  std::vector<std::coroutine_handle<>> waiting_;
};

struct RunCall {
  InstallerAction action;
  InstallerConfiguration configuration;
  ProxyEnvironment environment;
  std::stop_token stop;
};

/// Records each line with its level: "info event=..." or "error event=...".
class FakeLog final : public installer::InstallerLog {
 public:
  void info(std::string_view line) override { lines.push_back("info " + std::string(line)); }
  void error(std::string_view line) override { lines.push_back("error " + std::string(line)); }
  std::vector<std::string> lines;
};

class FakePicker final : public installer::FilePicker {
 public:
  installer::FilePickerAnswer choose(const installer::FilePickerRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  std::vector<installer::FilePickerRequest> requests;
  installer::FilePickerAnswer answer;
};

/// The injected operations: each records its arguments and ends with the result set here.
/// With a gate, the script run waits for it and then ends cancelled if stop was requested.
class FakeOperations {
 public:
  QCoro::Task<OperationResult> run(InstallerAction action, InstallerConfiguration configuration,
                                   ProxyEnvironment environment, std::stop_token stop) {
    runs.push_back({action, std::move(configuration), std::move(environment), stop});
    if (runGate) co_await runGate->opened();
    if (runThrows) throw std::runtime_error("no thread for the script");
    if (stop.stop_requested()) co_return cancelled();
    co_return runResult;
  }
  QCoro::Task<installer::Result<void>> check(std::string home, std::optional<std::string> binary) {
    checks.push_back({std::move(home), std::move(binary)});
    co_return checkResult;
  }
  QCoro::Task<OperationResult> deliver(std::string mailbox) {
    deliveries.push_back(std::move(mailbox));
    if (deliveryThrows) throw std::bad_alloc();
    co_return deliveryResult;
  }

  struct CheckCall {
    std::string home;
    std::optional<std::string> binary;
  };

  std::vector<RunCall> runs;
  std::vector<CheckCall> checks;
  std::vector<std::string> deliveries;
  OperationResult runResult;
  OperationResult deliveryResult;
  installer::Result<void> checkResult;  // the installed helper serves
  Gate* runGate = nullptr;
  bool runThrows = false;       // the run ends with an exception instead of a result
  bool deliveryThrows = false;  // likewise the hand-over
};

class FakeProxyModeMemory final : public installer::ProxyModeMemory {
 public:
  std::optional<installer::InstallerProxyMode> recall() const override { return mode; }
  void remember(installer::InstallerProxyMode chosen) override { mode = chosen; }
  std::optional<installer::InstallerProxyMode> mode;
};

struct ModelOptions {
  std::optional<std::string> binary;
  InstallerProxy systemProxy;
  bool installed = false;
  std::optional<SavedInstallation> saved;
  bool preview = false;
};

class ModelFixture : public ::testing::Test {
 protected:
  // The login directory defaults to the user's real home, so the temporary home stands in.
  void SetUp() override {
    if (const char* saved = std::getenv("HOME")) savedHome_ = saved;
    setenv("HOME", home.path().c_str(), 1);
  }
  void TearDown() override {
    if (savedHome_) {
      setenv("HOME", savedHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  /// The model over the fakes. `binary` "signed-in" gives a program and a login directory
  /// (the home) that pass validation.
  std::unique_ptr<InstallerModel> makeModel(ModelOptions options) {
    InstallerModel::Services services{
        [this](InstallerAction a, InstallerConfiguration c, ProxyEnvironment e, std::stop_token s) {
          return operations.run(a, std::move(c), std::move(e), s);
        },
        [this](std::string mailbox) { return operations.deliver(std::move(mailbox)); },
        [this](std::string checkedHome, std::optional<std::string> binary) {
          return operations.check(std::move(checkedHome), std::move(binary));
        },
        log,
        picker,
        proxyModeMemory};
    return std::make_unique<InstallerModel>(
        home.path(), std::move(options.binary), std::move(options.systemProxy), options.installed,
        std::move(options.saved), options.preview, std::move(services));
  }

  /// An executable program and a signed-in ".claude.json" in `directory`.
  std::string makeSignedInSetup(const std::string& directory) {
    testsupport::writeFile(directory + "/.claude.json",
                           R"({"oauthAccount":{"accountUuid":"account-1"}})");
    const std::string program = home / "claude";
    testsupport::writeFile(program, "#!/bin/sh\nexit 0\n", 0755);
    return program;
  }

  std::string mailbox() const {
    return common::joinPath(home.path(), installation::kMailboxRelativePath);
  }

  testsupport::TempDir home{"lumo-model"};
  FakeOperations operations;
  std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::shared_ptr<FakeProxyModeMemory> proxyModeMemory = std::make_shared<FakeProxyModeMemory>();

 private:
  std::optional<std::string> savedHome_;
};

}  // namespace modeltest
