#include "tests/support/private_machine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "installer/engine/installed_agent.h"
#include "installer/engine/installer_discovery.h"

namespace testsupport {
namespace {

using Outcome = std::optional<std::string>;

std::string failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

Outcome writeFile(const std::string& path, std::string_view content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return failed("open " + path);
  const bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // The umask may have cleared bits of the mode given to open; fchmod sets it exactly.
  const bool changed = ::fchmod(fd, mode) == 0;
  // close stands first in the condition so that the descriptor is released even after a failed
  // write or fchmod.
  if (::close(fd) != 0 || !written || !changed) return failed("write " + path);
  return std::nullopt;
}

// A file of /proc takes its text in one write and has no mode to set.
Outcome writeProcFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failed("open " + path);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) return failed("write " + path);
  return std::nullopt;
}

// Outside root, only a user namespace lets us mount; the identity map keeps our own ids.
Outcome enterPrivateMountNamespace() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare(CLONE_NEWNS)");
  } else {
    // Read before unshare: in a new user namespace the ids are unmapped at first and would read as
    // the overflow id.
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    }
    // The order matters: without privilege, the kernel accepts gid_map only once setgroups is
    // denied. For uid 1000 the uid_map text is "1000 1000 1": id inside, id outside, and a range
    // of one.
    for (const auto& [file, text] : {std::pair{"/proc/self/setgroups", std::string("deny")},
                                     std::pair{"/proc/self/uid_map", uid + " " + uid + " 1"},
                                     std::pair{"/proc/self/gid_map", gid + " " + gid + " 1"}}) {
      if (auto error = writeProcFile(file, text)) return error;
    }
  }
  // Nothing mounted here may reach the machine's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("make / private");
  }
  return std::nullopt;
}

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

Outcome mountEmpty(const std::string& directory) {
  if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    return failed("tmpfs over " + directory);
  }
  return std::nullopt;
}

// Whether the install script would take a launchctl of the machine's from `directory`.
bool holdsSystemLaunchctl(const std::string& directory) {
  return std::ranges::any_of(installer::kSystemLaunchctls, [&](std::string_view launchctl) {
    return launchctl.substr(0, launchctl.rfind('/')) == directory;
  });
}

// `directory` seen through an overlay whose upper layer holds only `claude`, and where the
// install script looks for one, a `launchctl` that cannot be run.
Outcome overlayClaude(const std::string& directory, const std::string& layers, int index,
                      const std::optional<std::string>& program) {
  const std::string upper = layers + "/upper" + std::to_string(index);
  const std::string work = layers + "/work" + std::to_string(index);
  for (const std::string& made : {upper, work}) {
    if (::mkdir(made.c_str(), 0755) != 0) return failed("mkdir " + made);
  }
  if (auto error = writeFile(upper + "/claude", program.value_or(""), program ? 0755 : 0644)) {
    return error;
  }
  if (holdsSystemLaunchctl(directory)) {
    if (auto error = writeFile(upper + "/launchctl", "", 0644)) return error;
  }
  const std::string options = "lowerdir=" + directory + ",upperdir=" + upper + ",workdir=" + work;
  if (::mount("overlay", directory.c_str(), "overlay", 0, options.c_str()) != 0) {
    return failed("overlay over " + directory);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> enterPrivateMachine(const std::string& scratch,
                                               const std::optional<std::string>& claudeProgram) {
  if (auto error = enterPrivateMountNamespace()) return error;
  if (auto error = mountEmpty(scratch)) return error;
  int index = 0;
  for (std::string_view candidate : installer::kSystemClaudeDirectories) {
    const std::string directory(candidate);
    if (!isDirectory(directory)) continue;
    // The index advances only for directories that exist, and keeps the layer names of one overlay
    // apart from the next.
    if (auto error = overlayClaude(directory, scratch, index++, claudeProgram)) return error;
  }
  for (const std::string directory : {"/run/user", "/run/systemd/journal"}) {
    if (!isDirectory(directory)) continue;
    if (auto error = mountEmpty(directory)) return error;
  }
  return std::nullopt;
}

}  // namespace testsupport
