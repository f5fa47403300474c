#pragma once
// A new file written beside the one it replaces and renamed over it, so that a reader sees the
// old file or the new one, never half of either.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/unique_fd.h"
#include "platform/codesign/signing_information.h"

namespace codesign {

class ReplacementFile {
 public:
  /// A temporary file in the directory of `target`; removed again unless commit() succeeds.
  static Result<ReplacementFile> create(const std::string& target);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  int fd() const { return fd_.get(); }
  Result<void> write(std::string_view bytes);
  /// Sets `mode`, syncs and renames the file over the target.
  Result<void> commit(mode_t mode);

 private:
  ReplacementFile(std::string target, std::string temporary, common::UniqueFd fd);
  std::string target_;
  std::string temporary_;
  common::UniqueFd fd_;
};

}  // namespace codesign
