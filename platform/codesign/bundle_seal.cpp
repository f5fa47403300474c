#include "platform/codesign/bundle_seal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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

constexpr std::string_view kBundleKind = "bundle";
constexpr std::string_view kContents = "Contents";
constexpr std::string_view kSealDirectory = "_CodeSignature";
constexpr std::string_view kSealName = "CodeResources";
const std::string kSealPath = "Contents/_CodeSignature/CodeResources";
constexpr std::size_t kMaxSealSize = 16 * 1024 * 1024;
constexpr int kMaxDepth = 64;

std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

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

// The kernel's own bound on links followed in one resolution (ELOOP).
constexpr int kMaxLinkHops = 40;

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

std::optional<std::string> linkText(int directory, const std::string& name) {
  char target[4096];
  ssize_t n = ::readlinkat(directory, name.c_str(), target, sizeof target);
  if (n < 0 || static_cast<std::size_t>(n) == sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

// Whether a link in the directory `at` (components below "Contents") with `target` as its
// text leads to a place inside "Contents". The chain is resolved the way the kernel walks it,
// component by component: a link met on the way is replaced by its own text, so a ".." after
// it climbs from where that link led, not from where its name stands. Judging each link's text
// alone would pass a chain whose links each look harmless. An absolute link, a climb above
// "Contents" or a chain too long to resolve is outside. Where a component does not exist (or
// is no directory) the kernel's walk ends; the rest is judged by its text, which is the
// stricter reading, and nothing can appear there later without breaking the seal.
bool leadsInside(int contents, std::vector<std::string> at, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> pending = common::pathComponents(target);
  std::reverse(pending.begin(), pending.end());  // the next component is at the back
  bool walking = true;
  int hops = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(part));
    if (!walking) continue;
    std::string path = joined(at);
    struct stat info {};
    if (::fstatat(contents, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return false;
      walking = false;
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      std::optional<std::string> text = linkText(contents, path);
      if (++hops > kMaxLinkHops || !text || text->empty() || text->front() == '/') return false;
      at.pop_back();
      std::vector<std::string> inner = common::pathComponents(*text);
      pending.insert(pending.end(), inner.rbegin(), inner.rend());
    } else if (!S_ISDIR(info.st_mode)) {
      walking = false;
    }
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
    contents_ = contents;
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

  bool visitEntry(int directory, const std::string& name, const std::string& relative, int depth) {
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
    std::optional<std::string> text = linkText(directory, name);
    if (!text) return failWith("cannot read the link " + relative);
    // The link's own directory, below "Contents": drop "Contents" and the link's name.
    std::vector<std::string> at = common::pathComponents(relative);
    at.erase(at.begin());
    at.pop_back();
    if (common::containsControlCharacter(*text) || !leadsInside(contents_, std::move(at), *text)) {
      return failWith("the link " + relative + " leads out of the bundle's Contents");
    }
    entries_[relative] = {{"symlink", *text}};
    return true;
  }

  bool failWith(std::string message) {
    error_ = std::move(message);
    return false;
  }

  int contents_ = -1;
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
  auto record = encodeRecord(kBundleKind, identifier, {{"files", *entries}}, key);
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
  auto opened = openRecord(kBundleKind, *seal);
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
