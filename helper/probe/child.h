#pragma once
// The official program as a child process: its three standard streams on pipes, its own
// process group, the user's home directory as working directory, and a stop that ends the
// whole group.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"
#include "helper/probe/claude_probe.h"

namespace courier {

class Child {
 public:
  using Environment = std::map<std::string, std::string>;
  using Failure = ClaudeProbe::Failure;

  /// Spawns `binary` (an absolute path, no PATH search) with argv = binary + processArguments()
  /// and exactly `environment`. The child gets only its three pipes, default signal
  /// dispositions and an empty signal mask. Fails with "launch_failed"; nothing is left open.
  static common::Result<std::unique_ptr<Child>, Failure> spawn(const std::string& binary,
                                                               const Environment& environment);

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  /// Stops the child if stop() was never called, so no path leaves it running.
  ~Child();

  /// Writes one control request line with a single write. "no_response" when the write is
  /// not whole (the child has gone: EPIPE, as the helper ignores SIGPIPE).
  common::Result<void, Failure> send(std::string_view requestId, std::string_view subtype);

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
