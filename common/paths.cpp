/*
 * Takes path strings apart, rebuilds them, and asks the system about links, files and the home
 * directory. Splitting happens in pathComponents; standardizePath folds those parts without
 * touching the file system, and resolveSymlinks passes its answer through standardizePath so both
 * give the same form.
 */
#include "common/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace common {

std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Without a further slash, end becomes the size and start moves to size + 1, which ends the
  // loop. A start equal to the size, as after "a/", just yields an empty part.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string standardizePath(std::string_view path) {
  bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  for (std::string& part : pathComponents(path)) {
    if (part != "..") {
      parts.push_back(std::move(part));
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!absolute) {
      // Only a relative path keeps a leading "..": "../../a" stays whole, while "/../a" becomes
      // "/a".
      parts.push_back(std::move(part));
    }
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  // "a/.." cancels out to nothing, and so does an empty path; both name the current directory.
  if (result.empty() && !absolute) result = ".";
  return result;
}

std::string resolveSymlinks(std::string_view path) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
  if (error) return standardizePath(path);
  return standardizePath(resolved.string());
}

std::string joinPath(std::string_view base, std::string_view relative) {
  std::string result(base);
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  // An empty base also gets the slash, so "" and "a" give "/a".
  if (result.empty() || result.back() != '/') result += '/';
  result += relative;
  return result;
}

std::string parentPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // The strings in entry point into this buffer, so pw_dir must be copied into the result before
  // it goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // X_OK on a directory means search permission, so the type test is what keeps directories out.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace common
