#include "gauge/client/checked_mailbox.h"

#include <sys/stat.h>

#include <utility>

#include "common/atomic_replacement.h"
#include "common/private_directory.h"
#include "common/regular_file.h"

namespace gauge {

CheckedMailbox::CheckedMailbox(common::UniqueFd directory, uid_t owner)
    : directory_(std::move(directory)), owner_(owner) {}

common::Result<CheckedMailbox, CheckedMailbox::Refusal> CheckedMailbox::open(
    const std::string& path, uid_t owner) {
  auto opened = common::openExistingPrivateDirectory(path, owner);
  if (opened) return CheckedMailbox(std::move(*opened), owner);
  return common::fail(opened.error().kind == common::PrivateDirectoryError::absent
                          ? Refusal::missing
                          : Refusal::notPrivate);
}

CheckedMailbox::File CheckedMailbox::read(std::string_view name, std::size_t limit) const {
  auto bytes = common::readRegularFile(std::string(name), limit,
                                       {.followLinks = false,
                                        .owner = owner_,
                                        .refusedModeBits = S_IWGRP | S_IWOTH,
                                        .directory = directory_.get()});
  if (bytes) return {FileState::read, std::move(*bytes)};
  const common::RegularFileFailure& failure = bytes.error();
  if (failure.absent()) return {FileState::absent, {}};
  // Refused for what it is (a link, a FIFO, someone else's file) rather than for its content.
  if (failure == common::RegularFileReadError::unopenable) return {FileState::refused, {}};
  return {FileState::unreadable, {}};
}

bool CheckedMailbox::replace(std::string_view name, std::string_view bytes) const {
  return common::replaceFile(std::string(name), bytes,
                             {.mode = 0600, .directory = directory_.get()})
      .ok();
}

}  // namespace gauge
