#include "helper/probe/child.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "common/paths.h"
#include "common/process_group.h"
#include "common/spawn.h"

namespace courier {

namespace {

// A pipe end that landed on 0, 1 or 2 (the helper started with a standard stream closed)
// would be overwritten by the dup2 actions before it is duplicated; keep every end above them.
bool liftAboveStandardStreams(common::UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (lifted < 0) return false;
  fd.reset(lifted);
  return true;
}

std::optional<common::Pipe> makeChildPipe() {
  auto pipe = common::makePipe();
  if (!pipe || !liftAboveStandardStreams(pipe->read) || !liftAboveStandardStreams(pipe->write)) {
    return std::nullopt;
  }
  return pipe;
}

}  // namespace

Child::Child(pid_t pid, common::UniqueFd in, common::UniqueFd out, common::UniqueFd err)
    : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}

Child::~Child() {
  stop();
}

ProbeResult<std::unique_ptr<Child>> Child::spawn(const std::string& binary,
                                                 const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& environment) {
  auto input = makeChildPipe();
  auto output = input ? makeChildPipe() : std::nullopt;
  auto error = output ? makeChildPipe() : std::nullopt;
  if (!error) return failWith(reason::launchFailed);

  common::SpawnPlan plan;
  plan.dup2(input->read.get(), STDIN_FILENO);
  plan.dup2(output->write.get(), STDOUT_FILENO);
  plan.dup2(error->write.get(), STDERR_FILENO);
  // Everything else, including every pipe end, is closed in the child.
  plan.closeFrom(STDERR_FILENO + 1);
  plan.chdir(common::homeDirectory());
  plan.newProcessGroup();
  plan.defaultSignals();

  auto pid = plan.spawn(binary, argv, environment);
  if (!pid) return failWith(reason::launchFailed);

  // The child's ends close here; ours stay. (A pipe that cannot grow keeps its size.)
  ::fcntl(output->read.get(), F_SETPIPE_SZ, static_cast<int>(kStdoutPipeSize));
  ::fcntl(output->read.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(error->read.get(), F_SETFL, O_NONBLOCK);
  return std::unique_ptr<Child>(
      new Child(*pid, std::move(input->write), std::move(output->read), std::move(error->read)));
}

ProbeResult<void> Child::writeLine(std::string_view line) {
  ssize_t written = ::write(stdin_.get(), line.data(), line.size());
  if (written < 0 || static_cast<std::size_t>(written) != line.size()) {
    return failWith(reason::noResponse);
  }
  return {};
}

void Child::stop() {
  if (stopped_) return;
  stopped_ = true;
  using std::chrono::milliseconds;
  stdin_.reset();
  bool reaped = common::reapWithin(pid_, milliseconds(200));
  // The group may hold processes the program started even when the program itself is gone.
  common::stopProcessGroup(pid_, milliseconds(50), reaped);
  stdout_.reset();
  stderr_.reset();
}

}  // namespace courier
