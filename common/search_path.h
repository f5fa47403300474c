#pragma once
// The fixed program directories every child of the system finds its tools in.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Debian's own directories; Homebrew's macOS prefix has no place on this system's PATH.
inline constexpr std::array<std::string_view, 5> kDefaultSearchDirectories = {
    "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"};

inline constexpr std::string_view kDefaultSearchPath =
    "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

/// `inherited`, then each default directory it does not hold yet; the default list alone when
/// `inherited` is empty. An entry that occurs again later is dropped: only its first
/// occurrence can ever be searched.
inline std::string searchPathAfter(std::string_view inherited) {
  std::vector<std::string_view> kept;
  auto keep = [&kept](std::string_view entry) {
    if (std::find(kept.begin(), kept.end(), entry) == kept.end()) kept.push_back(entry);
  };
  if (!inherited.empty()) {
    for (std::size_t start = 0;;) {
      const auto colon = inherited.find(':', start);
      keep(inherited.substr(start, colon == std::string_view::npos ? colon : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  for (auto directory : kDefaultSearchDirectories) keep(directory);
  std::string path;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) path += ':';
    path += kept[i];
  }
  return path;
}

}  // namespace common
