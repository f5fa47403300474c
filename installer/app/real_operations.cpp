#include "installer/app/real_operations.h"

#include "installer/app/mailbox_handover.h"
#include "installer/app/worker_task.h"
#include "installer/engine/installed_agent.h"

namespace installer {

RunOperation scriptRunOperation(std::string bundle) {
  return [bundle = std::move(bundle)](InstallerAction action, InstallerConfiguration configuration,
                                      ProxyEnvironment environment,
                                      std::stop_token stop) -> QCoro::Task<OperationResult> {
    // Everything the worker needs is copied before the first suspension: this lambda may be
    // gone by the time the coroutine resumes. Named: g++ 12 destroys a lambda temporary
    // passed to a coroutine in a co_await twice.
    auto work = [action, bundle, configuration = std::move(configuration),
                 environment = std::move(environment), stop = std::move(stop)] {
      return InstallerRunner::run(action, bundle, configuration, environment, stop);
    };
    auto result = co_await runOnWorkerThread(std::move(work));
    co_return result;
  };
}

InstallationCheck installationCheck() {
  return [](std::string home, std::optional<std::string> binary) -> QCoro::Task<Result<void>> {
    auto work = [home = std::move(home), binary = std::move(binary)] {
      return InstalledAgent::check(home, binary, kSystemLaunchctls);
    };
    auto result = co_await runOnWorkerThread(std::move(work));
    co_return result;
  };
}

Delivery mailboxDelivery() {
  return [](std::string mailbox) -> QCoro::Task<OperationResult> {
    auto opened = co_await openMailbox(std::move(mailbox));
    if (!opened) co_return common::fail(EngineError(opened.error()));
    co_return OperationResult();
  };
}

}  // namespace installer
