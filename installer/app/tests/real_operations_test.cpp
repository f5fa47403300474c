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
  InstallerModel model(
      home.path(), program, {}, false, std::nullopt, false,
      {installer::scriptRunOperation(home / "no-such-bundle"),
       [this](std::string mailbox) { return operations.deliver(mailbox); }, log, picker});
  QThread* reportedOn = nullptr;
  QObject::connect(&model, &InstallerModel::failureChanged,
                   [&] { reportedOn = QThread::currentThread(); });

  QCoro::waitFor(model.installOperation());

  EXPECT_EQ(model.failure(), InstallerFailure::invalidSignature);
  EXPECT_EQ(reportedOn, QCoreApplication::instance()->thread());
  EXPECT_FALSE(model.busy());
  EXPECT_TRUE(operations.deliveries.empty());
}

}  // namespace
}  // namespace modeltest
