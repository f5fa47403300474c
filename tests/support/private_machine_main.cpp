// private-machine [--claude FILE] SCRATCH -- PROGRAM [ARG...]
// Runs PROGRAM (no PATH search) on a private view of the machine (private_machine.h), with a
// copy of FILE as its `claude` when given. Exits 127 when the view cannot be made.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/private_machine.h"

namespace {

constexpr int kSetUpFailed = 127;

int failWith(const std::string& message) {
  std::fprintf(stderr, "private-machine: %s\n", message.c_str());
  return kSetUpFailed;
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  std::optional<std::string> program;
  if (argc > 2 && std::string_view(argv[1]) == "--claude") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return failWith(std::string("cannot read ") + argv[2]);
    program.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    next = 3;
  }
  if (argc < next + 3 || std::string_view(argv[next + 1]) != "--") {
    std::fprintf(stderr, "usage: private-machine [--claude FILE] SCRATCH -- PROGRAM [ARG...]\n");
    return 2;
  }
  if (auto error = testsupport::enterPrivateMachine(argv[next], program)) return failWith(*error);
  char** command = argv + next + 2;
  ::execv(command[0], command);
  return failWith(std::string("exec ") + command[0] + ": " + std::strerror(errno));
}
