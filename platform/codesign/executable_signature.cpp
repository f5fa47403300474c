/*
 * Signs and verifies one executable through a trailer that is located from the end of the file.
 * Both directions share openRegularFile and findSignature, which splits the file into program
 * bytes and record. Signing then copies the program bytes to a replacement file while hashing
 * them, appends the new record and footer, and commits. Verifying opens the record first and only
 * then hashes the program bytes to compare digests.
 */
#include "platform/codesign/executable_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/unique_fd.h"
#include "platform/codesign/replacement_file.h"
#include "platform/codesign/sha256.h"
#include "platform/codesign/signature_record.h"

namespace codesign {

namespace {

constexpr std::string_view kMagic = "LGCSIG01";
constexpr std::size_t kFooterSize = 16;
constexpr std::uint64_t kMaxRecordSize = 64 * 1024;
constexpr std::string_view kExecutableKind = "executable";

struct OpenFile {
  common::UniqueFd fd;
  struct stat info;
};

Result<OpenFile> openRegularFile(const std::string& path) {
  // O_NONBLOCK so that a FIFO put in the executable's place cannot hang the check.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return common::fail("cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return common::fail("not a regular file: " + path);
  }
  return OpenFile{std::move(fd), info};
}

// pread may return fewer bytes than asked, so the loop goes on until the whole range is filled;
// end of file inside the range counts as failure.
bool readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

struct Signature {
  std::uint64_t programSize;  // the bytes the signature covers
  std::string record;
};

// Absent when the file carries no signature; a failure when it carries a damaged one.
Result<std::optional<Signature>> findSignature(int fd, std::uint64_t fileSize) {
  // Keeps the subtractions of kFooterSize below from wrapping; a file too short for a footer
  // counts as unsigned.
  if (fileSize < kFooterSize) return std::optional<Signature>();
  char footer[kFooterSize];
  if (!readAt(fd, footer, sizeof footer, fileSize - kFooterSize)) {
    return common::fail(std::string("cannot read the signature"));
  }
  if (std::string_view(footer, kMagic.size()) != kMagic) return std::optional<Signature>();
  std::uint64_t length = 0;
  // The length is stored low byte first, so the loop runs from footer[15] down to footer[8]: the
  // bytes 2C 01 followed by six zeros give 1, then 1 * 256 + 44 = 300. The unsigned cast keeps
  // bytes from 0x80 up from being sign-extended.
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(footer[8 + i]);
  // The length comes from the file, so it is bounded before it sizes the buffer or is subtracted.
  // In a file of 1000 bytes with length 300, the record starts at 684 and the footer at 984.
  if (length > kMaxRecordSize || length > fileSize - kFooterSize) {
    return common::fail(std::string("the signature is damaged"));
  }
  std::uint64_t programSize = fileSize - kFooterSize - length;
  std::string record(length, '\0');
  if (!readAt(fd, record.data(), record.size(), programSize)) {
    return common::fail(std::string("cannot read the signature"));
  }
  return std::optional<Signature>(Signature{programSize, std::move(record)});
}

std::string footerFor(std::uint64_t recordSize) {
  std::string footer(kMagic);
  for (int i = 0; i < 8; ++i) footer.push_back(static_cast<char>((recordSize >> (8 * i)) & 0xff));
  return footer;
}

}  // namespace

Result<void> signExecutable(const std::string& path, const std::string& identifier,
                            const SigningKey* key) {
  if (!isValidIdentifier(identifier)) {
    return common::fail("not a signing identifier: \"" + identifier + "\"");
  }
  auto file = openRegularFile(path);
  if (!file) return common::fail(file.error());
  auto fileSize = static_cast<std::uint64_t>(file->info.st_size);
  // A file signed before is cut back to its program bytes, so signatures do not pile up. A damaged
  // earlier signature stops the signing.
  auto earlier = findSignature(file->fd.get(), fileSize);
  if (!earlier) return common::fail(path + ": " + earlier.error());
  std::uint64_t programSize = *earlier ? (*earlier)->programSize : fileSize;

  auto replacement = ReplacementFile::create(path);
  if (!replacement) return common::fail(replacement.error());
  // One pass both hashes and copies, so the digest describes the very bytes that go into the
  // replacement, even if the source changes meanwhile.
  auto digest = digestPrefix(file->fd.get(), programSize, replacement->fd());
  if (!digest) return common::fail(path + ": " + digest.error());
  auto record = encodeRecord(kExecutableKind, identifier, {{"sha256", *digest}}, key);
  if (!record) return common::fail(record.error());
  if (auto written = replacement->write(*record); !written) return written;
  if (auto written = replacement->write(footerFor(record->size())); !written) return written;
  // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
  // also holds.
  return replacement->commit(file->info.st_mode & 07777);
}

Result<SigningInformation> verifyExecutable(const std::string& path) {
  initializeSodium();
  auto file = openRegularFile(path);
  if (!file) return common::fail(file.error());
  auto signature = findSignature(file->fd.get(), static_cast<std::uint64_t>(file->info.st_size));
  if (!signature) return common::fail(path + ": " + signature.error());
  if (!*signature) return common::fail(path + " is not signed");
  auto opened = openRecord(kExecutableKind, (*signature)->record);
  if (!opened) return common::fail(path + ": " + opened.error());
  const common::Json* expected = common::member(opened->content, "sha256");
  // The digest must be the record's only content; an extra member is refused, not ignored.
  if (!opened->content.is_object() || opened->content.size() != 1 || !expected ||
      !expected->is_string()) {
    return common::fail(path + ": the signature record is malformed");
  }
  auto digest = digestPrefix(file->fd.get(), (*signature)->programSize);
  if (!digest) return common::fail(path + ": " + digest.error());
  if (*digest != expected->get<std::string>()) {
    return common::fail(path + " was modified after it was signed");
  }
  return opened->information;
}

}  // namespace codesign
