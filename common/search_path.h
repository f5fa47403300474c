#pragma once
// The fixed program directories every child of the system finds its tools in.

#include <array>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::array<std::string_view, 6> kDefaultSearchDirectories = {
    "/usr/local/bin", "/opt/homebrew/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"};

inline constexpr std::string_view kDefaultSearchPath =
    "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";

/// `inherited` + ":" + the default list, or the default list alone when `inherited` is empty.
/// Nothing is removed or de-duplicated.
inline std::string searchPathAfter(std::string_view inherited) {
  if (inherited.empty()) return std::string(kDefaultSearchPath);
  std::string path(inherited);
  path += ':';
  path += kDefaultSearchPath;
  return path;
}

}  // namespace common
