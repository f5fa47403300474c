#pragma once
// File locations as absolute path strings, the way the system's file URLs behave.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// Lexical standardization: "." and empty components dropped, ".." removes the previous
/// component (never above "/"), no trailing slash ("/" stays "/"). "/a/./b/../c" -> "/a/c".
/// A relative path is standardized the same way without the leading slash.
std::string standardizePath(std::string_view path);

/// The components of `path` in order, without empty and "." ones; ".." is kept, since what it
/// means depends on the caller ("/a//./b/../c" -> a, b, .., c).
std::vector<std::string> pathComponents(std::string_view path);

/// Symbolic links resolved through the longest existing prefix; the rest is appended
/// lexically (std::filesystem::weakly_canonical semantics). The result is standardized.
std::string resolveSymlinks(std::string_view path);

/// `base` + "/" + `relative`, with exactly one slash between them.
std::string joinPath(std::string_view base, std::string_view relative);

/// The path with its last component removed ("/a/b" -> "/a", "/a" -> "/").
std::string parentPath(std::string_view path);

/// The last component ("/a/b" -> "b", "/" -> "/").
std::string lastComponent(std::string_view path);

/// $HOME when set and absolute, else the user database entry of the effective user, else "/".
std::string homeDirectory();

/// A regular file (links followed) that the real user may execute.
bool isExecutableFile(const std::string& path);

/// Something exists at `path`, links followed.
bool fileExists(const std::string& path);

}  // namespace common
