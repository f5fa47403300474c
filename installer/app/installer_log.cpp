/*
 * Sends each log line either to the journal as structured fields or to standard error as one text
 * line. makeInstallerLog picks the destination once, and the returned object keeps it for its
 * lifetime.
 */
#include "installer/app/installer_log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace installer {
namespace {

constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

void sendToJournal(int priority, std::string_view line) {
  // The C call needs terminated strings, which a string_view does not promise, hence the copies.
  const std::string message(line);
  const std::string subsystem(kLogSubsystem);
  const std::string category(kLogCategory);
  // The line is passed as an argument to "%s", so percent signs in it stay literal. The null
  // pointer ends the field list.
  sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%d", priority, "SUBSYSTEM=%s",
                  subsystem.c_str(), "CATEGORY=%s", category.c_str(), nullptr);
}

void writeToStderr(std::string_view level, std::string_view line) {
  // One write per entry, so that concurrent writers never interleave inside a line.
  std::string entry;
  entry.append(kLogSubsystem).append(" ").append(kLogCategory).append(" ");
  entry.append(level).append(": ").append(line).append("\n");
  std::fwrite(entry.data(), 1, entry.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void JournaldLog::info(std::string_view line) {
  sendToJournal(LOG_INFO, line);
}
void JournaldLog::error(std::string_view line) {
  sendToJournal(LOG_ERR, line);
}

void StderrLog::info(std::string_view line) {
  writeToStderr("info", line);
}
void StderrLog::error(std::string_view line) {
  writeToStderr("error", line);
}

std::shared_ptr<InstallerLog> makeInstallerLog() {
  if (access(kJournalSocket, W_OK) == 0) return std::make_shared<JournaldLog>();
  return std::make_shared<StderrLog>();
}

}  // namespace installer
