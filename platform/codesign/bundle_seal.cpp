#include "platform/codesign/bundle_seal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/json.h"
#include "common/paths.h"
#include "common/unicode.h"
#include "common/unique_fd.h"
#include "platform/codesign/bounded_read.h"
#include "platform/codesign/replacement_file.h"
#include "platform/codesign/sha256.h"
#include "platform/codesign/signature_record.h"

namespace codesign {

namespace {

constexpr std::string_view kKind = "bundle";
constexpr std::string_view kContents = "Contents";
constexpr std::string_view kSealDirectory = "_CodeSignature";
constexpr std::string_view kSealName = "CodeResources";
const std::string kSealPath = "Contents/_CodeSignature/CodeResources";
constexpr std::size_t kMaxSealSize = 16 * 1024 * 1024;
constexpr int kMaxDepth = 64;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

common::UniqueFd openDirectoryAt(int parent, const std::string& name) {
  return common::UniqueFd(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// "Contents" must be a real directory: a link would seal files outside the bundle.
Result<common::UniqueFd> openContents(const std::string& bundle) {
  common::UniqueFd root(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return common::fail(errnoText("not a bundle directory " + bundle));
  common::UniqueFd contents = openDirectoryAt(root.get(), std::string(kContents));
  if (!contents) return common::fail(bundle + " has no Contents directory");
  return contents;
}

// Depth of `relative` below "Contents", for judging where a link's ".." leads.
int depthBelowContents(const std::string& relative) {
  int depth = 0;
  for (char c : relative) depth += c == '/';
  return depth;
}

bool linkStaysInside(const std::string& target, int depth) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    std::string_view part(target.data() + start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

std::vector<std::string> directoryNames(int directory, std::string& error) {
  std::vector<std::string> names;
  int listing = ::dup(directory);
  DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!stream) {
    if (listing >= 0) ::close(listing);
    error = errnoText("cannot list a directory");
    return names;
  }
  ::rewinddir(stream);
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (errno != 0) error = errnoText("cannot list a directory");
  ::closedir(stream);
  return names;
}

class Walker {
 public:
  Result<common::Json> walk(int contents) {
    if (!visit(contents, std::string(kContents), 0)) return common::fail(error_);
    return std::move(entries_);
  }

 private:
  bool visit(int directory, const std::string& relative, int depth) {
    if (depth > kMaxDepth) return failWith(relative + " is nested too deeply");
    std::vector<std::string> names = directoryNames(directory, error_);
    if (!error_.empty()) return failWith(relative + ": " + error_);
    for (const std::string& name : names) {
      if (!visitEntry(directory, name, relative + "/" + name, depth)) return false;
    }
    return true;
  }

  bool visitEntry(int directory, const std::string& name, const std::string& relative,
                  int depth) {
    // The seal's entries are JSON keys, so names must be clean UTF-8.
    if (common::containsControlCharacter(name)) {
      return failWith("a file name below " + common::parentPath("/" + relative).substr(1) +
                      " is not valid UTF-8 or holds control characters");
    }
    if (relative == kSealPath) return true;
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return failWith(errnoText("cannot inspect " + relative));
    }
    if (S_ISDIR(info.st_mode)) {
      common::UniqueFd child = openDirectoryAt(directory, name);
      if (!child) return failWith(errnoText("cannot open " + relative));
      return visit(child.get(), relative, depth + 1);
    }
    if (S_ISREG(info.st_mode)) return sealFile(directory, name, relative);
    if (S_ISLNK(info.st_mode)) return sealLink(directory, name, relative);
    return failWith(relative + " is neither a file, a directory nor a symbolic link");
  }

  bool sealFile(int directory, const std::string& name, const std::string& relative) {
    common::UniqueFd file(
        ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return failWith("cannot read " + relative);
    }
    auto digest = digestToEnd(file.get());
    if (!digest) return failWith(relative + ": " + digest.error());
    entries_[relative] = {{"sha256", *digest}};
    return true;
  }

  bool sealLink(int directory, const std::string& name, const std::string& relative) {
    char target[4096];
    ssize_t n = ::readlinkat(directory, name.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target) {
      return failWith("cannot read the link " + relative);
    }
    std::string text(target, static_cast<std::size_t>(n));
    if (common::containsControlCharacter(text) ||
        !linkStaysInside(text, depthBelowContents(relative) - 1)) {
      return failWith("the link " + relative + " leads out of the bundle's Contents");
    }
    entries_[relative] = {{"symlink", text}};
    return true;
  }

  bool failWith(std::string message) {
    error_ = std::move(message);
    return false;
  }

  common::Json entries_ = common::Json::object();
  std::string error_;
};

Result<std::string> readSeal(int contents) {
  common::UniqueFd directory = openDirectoryAt(contents, std::string(kSealDirectory));
  common::UniqueFd seal;
  if (directory) {
    seal.reset(::openat(directory.get(), std::string(kSealName).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }
  struct stat info {};
  if (!seal || ::fstat(seal.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return common::fail(std::string("the bundle is not sealed"));
  }
  auto text = readBounded(seal.get(), kMaxSealSize);
  if (!text) return common::fail("cannot read the bundle's seal: " + text.error());
  return text;
}

// Names the first entry where the bundle and its seal part, for a message people can act on.
std::string firstDifference(const common::Json& sealed, const common::Json& found) {
  for (const auto& [name, value] : sealed.items()) {
    auto it = found.find(name);
    if (it == found.end()) return name + " was removed after the bundle was sealed";
    if (*it != value) return name + " was modified after the bundle was sealed";
  }
  for (const auto& [name, value] : found.items()) {
    if (!sealed.contains(name)) return name + " was added after the bundle was sealed";
  }
  return "the bundle differs from its seal";
}

}  // namespace

Result<void> sealBundle(const std::string& bundle, const std::string& identifier,
                        const SigningKey* key) {
  auto contents = openContents(bundle);
  if (!contents) return common::fail(contents.error());
  auto entries = Walker().walk(contents->get());
  if (!entries) return common::fail(bundle + ": " + entries.error());
  auto record = encodeRecord(kKind, identifier, {{"files", *entries}}, key);
  if (!record) return common::fail(record.error());

  std::string directoryName(kSealDirectory);
  if (::mkdirat(contents->get(), directoryName.c_str(), 0755) != 0 && errno != EEXIST) {
    return common::fail(errnoText("cannot create " + directoryName));
  }
  if (!openDirectoryAt(contents->get(), directoryName)) {
    return common::fail("Contents/" + directoryName + " is not a directory");
  }
  auto replacement = ReplacementFile::create(common::joinPath(bundle, kSealPath));
  if (!replacement) return common::fail(replacement.error());
  if (auto written = replacement->write(*record); !written) return written;
  return replacement->commit(0644);
}

Result<SigningInformation> verifyBundle(const std::string& bundle) {
  initializeSodium();
  auto contents = openContents(bundle);
  if (!contents) return common::fail(contents.error());
  auto seal = readSeal(contents->get());
  if (!seal) return common::fail(bundle + ": " + seal.error());
  auto opened = openRecord(kKind, *seal);
  if (!opened) return common::fail(bundle + ": " + opened.error());
  const common::Json* sealed = common::member(opened->content, "files");
  if (opened->content.size() != 1 || !sealed || !sealed->is_object()) {
    return common::fail(bundle + ": the signature record is malformed");
  }
  auto found = Walker().walk(contents->get());
  if (!found) return common::fail(bundle + ": " + found.error());
  if (*found != *sealed) return common::fail(bundle + ": " + firstDifference(*sealed, *found));
  return opened->information;
}

}  // namespace codesign
