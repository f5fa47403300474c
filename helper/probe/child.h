#pragma once
// A child process on three pipes: its three standard streams connected to the helper, its own
// process group, the user's home directory as working directory, and a stop that ends the
// whole group. It knows nothing of what is said over the pipes.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "helper/probe/probe_failure.h"

namespace courier {

/// What the program's standard output pipe holds, where the system allows it: a program that
/// prints much waits for the helper less often.
inline constexpr std::size_t kStdoutPipeSize = 1 << 20;

class Child {
 public:
  /// Spawns `binary` (an absolute path, no PATH search) with exactly `argv` and `environment`
  /// ("NAME=value" strings). The child gets only its three pipes, default signal dispositions
  /// and an empty signal mask. Fails with reason::launchFailed; nothing is left open.
  static ProbeResult<std::unique_ptr<Child>> spawn(const std::string& binary,
                                                   const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& environment);

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  /// Stops the child if stop() was never called, so no path leaves it running.
  ~Child();

  /// Writes `line` to the child's standard input with a single write. reason::noResponse when the
  /// write is not whole (the child has gone: EPIPE, as the helper ignores SIGPIPE). Meant for
  /// short lines into an empty pipe: there is no retry.
  ProbeResult<void> writeLine(std::string_view line);

  /// Closes stdin, allows 0.2 s to exit, SIGTERM to the group, 0.05 s more, SIGKILL to the
  /// group, reaps the child, closes stdout and stderr. Blocks about 0.25 s at most before the
  /// kill; never fails; only the first call does anything.
  void stop();

  pid_t pid() const { return pid_; }
  /// Non-blocking read ends of the child's standard output and standard error.
  int stdoutFd() const { return stdout_.get(); }
  int stderrFd() const { return stderr_.get(); }

 private:
  Child(pid_t pid, common::UniqueFd in, common::UniqueFd out, common::UniqueFd err);

  pid_t pid_;
  common::UniqueFd stdin_;
  common::UniqueFd stdout_;
  common::UniqueFd stderr_;
  bool stopped_ = false;
};

}  // namespace courier
