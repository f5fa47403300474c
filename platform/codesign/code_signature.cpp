/*
 * Both entry points inspect the path first and let the result pick the handler: a directory goes
 * to the bundle functions, anything else to the executable ones. A path that cannot be inspected
 * fails before either is called.
 */
#include "platform/codesign/code_signature.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/codesign/bundle_seal.h"
#include "platform/codesign/executable_signature.h"

namespace codesign {

namespace {

Result<bool> isDirectory(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a bundle directory counts as a directory.
  if (::stat(path.c_str(), &info) != 0) {
    return common::fail("no code at " + path + ": " + std::strerror(errno));
  }
  return S_ISDIR(info.st_mode);
}

}  // namespace

Result<SigningInformation> verifyCode(const std::string& path) {
  auto directory = isDirectory(path);
  if (!directory) return common::fail(directory.error());
  return *directory ? verifyBundle(path) : verifyExecutable(path);
}

Result<void> signCode(const std::string& path, const std::string& identifier,
                      const SigningKey* key) {
  auto directory = isDirectory(path);
  if (!directory) return common::fail(directory.error());
  return *directory ? sealBundle(path, identifier, key) : signExecutable(path, identifier, key);
}

}  // namespace codesign
