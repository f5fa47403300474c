#pragma once
// The common atomic replacement, with its errors as this subsystem's messages.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/atomic_replacement.h"
#include "platform/codesign/signing_information.h"

namespace codesign {

class ReplacementFile {
 public:
  /// A temporary file in the directory of `target`; removed again unless commit() succeeds.
  static Result<ReplacementFile> create(const std::string& target);

  int fd() const { return replacement_.fd(); }
  Result<void> write(std::string_view bytes);
  /// Sets `mode`, syncs and renames the file over the target.
  Result<void> commit(mode_t mode);

 private:
  ReplacementFile(std::string target, common::AtomicReplacement replacement);
  std::string target_;
  common::AtomicReplacement replacement_;
};

}  // namespace codesign
