#include "installer/app/running_bundle.h"

#include <filesystem>
#include <system_error>

#include "common/paths.h"

namespace installer {

std::string runningBundle() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/";
  // Contents/MacOS/<executable>: three levels up is the bundle.
  return common::parentPath(common::parentPath(common::parentPath(executable.string())));
}

}  // namespace installer
