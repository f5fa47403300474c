#pragma once
// lumogauge as a function of its arguments and surroundings, so tests run it in-process
// with a fixed clock; main.cpp only gathers the surroundings and writes the two texts.

#include <span>
#include <string>

#include "gauge/cli/usage_format.h"
#include "gauge/client/clock.h"
#include "gauge/client/mailbox_client.h"

namespace gauge {

/// Exit statuses.
inline constexpr int kExitReading = 0;
inline constexpr int kExitHelperFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoAnswer = 3;

struct CliSurroundings {
  const Clock& clock;
  FormatStyle style;           // colour already decided from the terminal and NO_COLOR
  std::string home;            // where the installation's agent description is looked for
  std::string defaultMailbox;  // used without --mailbox
  int statusLineInput = -1;    // standard input, drained (not needed) by statusline; -1: none
  std::string historyPath;     // the history database; empty: readings are not recorded
};

struct CliOutcome {
  int status = kExitReading;
  std::string out;  // standard output
  std::string err;  // standard error
};

/// Runs one command. Blocks up to --timeout for a fresh reading; statusline never waits
/// beyond a short drain of its input.
CliOutcome runLumogauge(std::span<const std::string> arguments,
                        const CliSurroundings& surroundings);

/// The status line's text for the mailbox as it is now (the last answer, or why there is
/// none), without its line feed. Writes a request when one is due.
std::string statusLine(MailboxClient& client, double nowMs, Language language);

}  // namespace gauge
