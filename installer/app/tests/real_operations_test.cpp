// The real script run: the runner works on a worker thread and the model resumes on the main
// thread with the runner's own failure.

#include <QCoreApplication>
#include <QThread>

#include "installer/app/real_operations.h"
#include "installer/app/tests/model_fixture.h"

namespace modeltest {
namespace {

using RealOperations = ModelFixture;

TEST_F(RealOperations, ScriptRunResumesOnTheMainThreadWithTheRunnersFailure) {
  const auto program = makeSignedInSetup(home.path());
  InstallerModel model(home.path(), program, {}, false, std::nullopt, false,
                       {installer::scriptRunOperation(home / "no-such-bundle"),
                        [this](std::string mailbox) { return operations.deliver(mailbox); },
                        installer::installationCheck(), log, picker});
  QThread* reportedOn = nullptr;
  QObject::connect(&model, &InstallerModel::failureChanged,
                   [&] { reportedOn = QThread::currentThread(); });

  QCoro::waitFor(model.installOperation());

  EXPECT_EQ(model.failure(), InstallerFailure::invalidSignature);
  EXPECT_EQ(reportedOn, QCoreApplication::instance()->thread());
  EXPECT_FALSE(model.busy());
  EXPECT_TRUE(operations.deliveries.empty());
}

// A saved record without the helper it names: the real check, on its worker thread, keeps the
// mailbox from being handed to a helper that is not there.
TEST_F(RealOperations, HandOverWaitsForTheRealCheckAndStopsAtAMissingHelper) {
  const auto program = makeSignedInSetup(home.path());
  InstallerModel model(home.path(), program, {}, true, SavedInstallation{program, home.path(), {}},
                       false,
                       {installer::scriptRunOperation(home / "no-such-bundle"),
                        [this](std::string mailbox) { return operations.deliver(mailbox); },
                        installer::installationCheck(), log, picker});

  QCoro::waitFor(model.deliverMailboxOperation());

  EXPECT_EQ(model.failure(), InstallerFailure::installFailed);
  EXPECT_FALSE(model.status().has_value());
  EXPECT_TRUE(model.showSettings());
  EXPECT_FALSE(model.busy());
  EXPECT_TRUE(operations.deliveries.empty());
}

}  // namespace
}  // namespace modeltest
