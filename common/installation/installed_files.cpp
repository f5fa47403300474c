#include "common/installation/installed_files.h"

#include <sys/stat.h>

#include "common/installation/installation_layout.h"
#include "common/paths.h"

namespace installation {
namespace {

bool regularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string manifestPath(std::string_view mailbox) {
  return common::joinPath(mailbox, mailboxFile::manifest);
}

std::string agentDescriptionPath(std::string_view home) {
  return common::joinPath(home, agentDescriptionRelativePath());
}

bool installedFilesPresent(std::string_view home, std::string_view mailbox) {
  return regularFile(manifestPath(mailbox)) && regularFile(agentDescriptionPath(home));
}

}  // namespace installation
