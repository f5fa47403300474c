#include "tests/faults/fault_fixtures.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace faults {

std::string writeScript(const testsupport::TempDir& dir, const std::string& name,
                        const std::string& body) {
  std::string path = dir / name;
  testsupport::writeFile(path, "#!/bin/sh\n" + body, 0755);
  return path;
}

std::size_t openDescriptors(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  // The listing holds a descriptor of its own when it lists this process.
  return pid == ::getpid() && count > 0 ? count - 1 : count;
}

std::size_t residentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  in >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::optional<pid_t> unreapedChild() {
  // Asks the kernel rather than scanning /proc: a scan races with every process on the machine
  // that exits between the listing and the read. WNOWAIT leaves the child for its owner to reap.
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
    return std::nullopt;
  }
  return info.si_pid;
}

std::vector<pid_t> pidsIn(const std::string& path) {
  std::vector<pid_t> pids;
  std::ifstream in(path);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

}  // namespace faults
