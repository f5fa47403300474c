// The command line comes from the agent description, which sits in a user-writable folder.
// The input is split at line feeds into arguments (NUL bytes stay inside them). A parsed
// command line must be made of absolute standardized paths, and its daemon arguments must
// parse back to the same daemon settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/paths.h"
#include "helper/runtime/helper_failure.h"
#include "helper/runtime/options.h"

namespace {

std::vector<std::string> splitLines(std::string_view bytes) {
  std::vector<std::string> arguments;
  while (!bytes.empty()) {
    auto end = bytes.find('\n');
    arguments.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return arguments;
}

bool standardized(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  return common::standardizePath(path) == path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto arguments = splitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  auto options = courier::Options::parse(arguments);
  if (!options) {
    if (options.error().code != courier::code::invalidArguments) std::abort();
    return 0;
  }
  if (!standardized(options->mailbox) || !standardized(options->binary) ||
      !standardized(options->config) ||
      (options->profileDirectory && !standardized(*options->profileDirectory))) {
    std::abort();
  }
  auto again = courier::Options::parse(options->daemonArguments());
  if (!again || again->mailbox != options->mailbox || again->binary != options->binary ||
      again->config != options->config || again->profileDirectory != options->profileDirectory) {
    std::abort();
  }
  return 0;
}
