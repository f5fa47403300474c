// Runs a program in a private mount namespace in which the machine-wide directories that
// discovery searches hold a `claude` of the caller's choosing, the machine itself untouched:
//
//   system-claude-cover hide SCRATCH -- PROGRAM [ARG...]
//       each directory's `claude` is covered by an empty file that cannot be run, so whatever
//       the machine has installed there is never found;
//   system-claude-cover place FILE SCRATCH -- PROGRAM [ARG...]
//       each directory's `claude` is a copy of FILE, mode 0755.
//
// Every directory of installer::kSystemClaudeDirectories that exists gets an overlay whose
// upper layer lives on a tmpfs mounted over SCRATCH (an empty directory), so everything else
// in it stays as it is. As root the namespace is a plain mount namespace; otherwise an
// unprivileged user namespace that maps the caller's own uid and gid to themselves, so the
// program runs as the caller and not as the namespace's root. PROGRAM is run without a PATH
// search; the exit status is 127 when the namespace cannot be made.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "installer/engine/installer_discovery.h"

namespace {

constexpr int kSetUpFailed = 127;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "system-claude-cover: %s: %s\n", what.c_str(), std::strerror(errno));
  std::_Exit(kSetUpFailed);
}

void writeProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  if (!out) fail("write " + path);
}

// Outside root, only a user namespace lets us mount; the identity map keeps our own ids.
void enterPrivateMountNamespace() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) fail("unshare(CLONE_NEWNS)");
  } else {
    const std::string uid = std::to_string(::geteuid());
    const std::string gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    writeProcFile("/proc/self/setgroups", "deny");
    writeProcFile("/proc/self/uid_map", uid + " " + uid + " 1");
    writeProcFile("/proc/self/gid_map", gid + " " + gid + " 1");
  }
  // Nothing mounted here may reach the machine's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("make / private");
}

void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) fail("mkdir " + path);
}

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail("create " + path);
  const bool written = ::write(fd, content.data(), content.size()) ==
                       static_cast<ssize_t>(content.size());
  if (::fchmod(fd, mode) != 0 || !written || ::close(fd) != 0) fail("write " + path);
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isDirectory(std::string_view path) {
  struct stat status {};
  return ::stat(std::string(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `directory` seen through an overlay whose upper layer holds only `claude`.
void overlayClaude(std::string_view directory, const std::string& layers, int index,
                   const std::string* program) {
  const std::string upper = layers + "/upper" + std::to_string(index);
  const std::string work = layers + "/work" + std::to_string(index);
  makeDirectory(upper);
  makeDirectory(work);
  if (program != nullptr) {
    writeFile(upper + "/claude", *program, 0755);
  } else {
    writeFile(upper + "/claude", "", 0644);
  }
  const std::string options =
      "lowerdir=" + std::string(directory) + ",upperdir=" + upper + ",workdir=" + work;
  if (::mount("overlay", std::string(directory).c_str(), "overlay", 0, options.c_str()) != 0) {
    fail("overlay over " + std::string(directory));
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: system-claude-cover hide SCRATCH -- PROGRAM [ARG...]\n"
               "       system-claude-cover place FILE SCRATCH -- PROGRAM [ARG...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string program;
  bool place = false;
  if (args.size() >= 4 && args[0] == "hide" && args[2] == "--") {
    args.erase(args.begin());
  } else if (args.size() >= 5 && args[0] == "place" && args[3] == "--") {
    place = true;
    program = readWhole(std::string(args[1]));
    args.erase(args.begin(), args.begin() + 2);
  } else {
    return usage();
  }
  const std::string scratch(args[0]);
  char** command = argv + (argc - static_cast<int>(args.size()) + 2);

  enterPrivateMountNamespace();
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    fail("tmpfs over " + scratch);
  }
  int index = 0;
  for (std::string_view directory : installer::kSystemClaudeDirectories) {
    if (isDirectory(directory)) overlayClaude(directory, scratch, index++, place ? &program : nullptr);
  }
  ::execv(command[0], command);
  fail("exec " + std::string(command[0]));
}
