// launchctl: loads, unloads and shows per-user agents (see launchctl_commands.h).

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/launchd/launchctl_commands.h"

int main(int argc, char** argv) {
  // Descriptors 0 to 2 must be taken before anything is opened, or a lock or state file could
  // land on a standard stream.
  int fd;
  while ((fd = ::open("/dev/null", O_RDWR)) >= 0 && fd <= 2) {
  }
  if (fd > 2) ::close(fd);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto result = launchd::runLaunchctl(arguments);
  if (!result) {
    std::cerr << "launchctl: " << result.error().message << "\n";
    return result.error().status;
  }
  std::cout << *result;
  return 0;
}
