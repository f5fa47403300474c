/*
 * Keeps one directory open and does its file work relative to that descriptor, so renaming or
 * replacing the path does not redirect later reads, writes or locking. open records the
 * directory's device and inode, and stillNamedByPath compares them with what the path names now.
 * The other methods do not make that check, so a caller that depends on the path must ask first.
 */
#include "helper/runtime/mailbox_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/private_directory.h"
#include "helper/runtime/private_files.h"

namespace courier {

MailboxDirectory::MailboxDirectory(std::string path, common::UniqueFd fd, dev_t device, ino_t inode)
    : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode) {}

HelperResult<MailboxDirectory> MailboxDirectory::open(const std::string& path) {
  auto opened = common::openPrivateDirectory(path);
  if (!opened) {
    return common::fail(failure(opened.error().kind == common::PrivateDirectoryError::cannotCreate
                                    ? code::helperFailed
                                    : code::mailboxUnavailable));
  }
  struct stat info {};
  if (::fstat(opened->get(), &info) != 0) return common::fail(failure(code::mailboxUnavailable));
  return MailboxDirectory(path, std::move(*opened), info.st_dev, info.st_ino);
}

bool MailboxDirectory::stillNamedByPath() const {
  struct stat info {};
  // lstat does not follow links, so a symlink at the path fails S_ISDIR even if it leads to the
  // held directory. Inode numbers are unique only within one device, hence both comparisons.
  return ::lstat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device_ &&
         info.st_ino == inode_;
}

HelperResult<std::optional<std::string>> MailboxDirectory::read(std::string_view name) const {
  return boundedRead(std::string(name), kBoundedReadMaximum, fd_.get());
}

HelperResult<void> MailboxDirectory::replace(std::string_view name, std::string_view bytes) const {
  return atomicWrite(bytes, std::string(name), fd_.get());
}

HelperResult<common::UniqueFd> MailboxDirectory::takeLock(std::string_view name) const {
  // O_CLOEXEC keeps a program started later from inheriting the descriptor and, with it, the lock.
  common::UniqueFd fd(::openat(fd_.get(), std::string(name).c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return common::fail(failure(code::helperAlreadyRunning));
  struct stat status {};
  // The order matters: the mode is changed only once owner, type and link count have passed, and
  // the lock comes last. The fchmod is needed because openat applies 0600 only when it creates the
  // file.
  if (::fstat(fd.get(), &status) != 0 || status.st_uid != ::geteuid() || !S_ISREG(status.st_mode) ||
      status.st_nlink != 1 || ::fchmod(fd.get(), 0600) != 0 ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return common::fail(failure(code::helperAlreadyRunning));
  }
  // The lock lives as long as this descriptor, so the caller must keep it.
  return fd;
}

}  // namespace courier
