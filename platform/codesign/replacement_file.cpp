/*
 * Wraps the common atomic replacement and turns its system errors into messages that name the
 * target. The order is create, then the writes, then commit; target_ is kept for the wording of
 * later errors.
 */
#include "platform/codesign/replacement_file.h"

#include <cstring>
#include <utility>

namespace codesign {

namespace {
// Takes the number from the error object and not from errno, which other calls may have changed
// before the message is built.
std::string errnoText(const std::string& what, common::SystemError error) {
  return what + ": " + std::strerror(error.number);
}
}  // namespace

ReplacementFile::ReplacementFile(std::string target, common::AtomicReplacement replacement)
    : target_(std::move(target)), replacement_(std::move(replacement)) {}

Result<ReplacementFile> ReplacementFile::create(const std::string& target) {
  auto replacement = common::AtomicReplacement::create(target);
  if (!replacement) {
    return common::fail(errnoText("cannot create a file beside " + target, replacement.error()));
  }
  return ReplacementFile(target, std::move(*replacement));
}

Result<void> ReplacementFile::write(std::string_view bytes) {
  if (auto written = replacement_.write(bytes); !written) {
    return common::fail(errnoText("cannot write beside " + target_, written.error()));
  }
  return {};
}

Result<void> ReplacementFile::commit(mode_t mode) {
  if (auto committed = replacement_.commit(mode); !committed) {
    return common::fail(errnoText("cannot replace " + target_, committed.error()));
  }
  return {};
}

}  // namespace codesign
