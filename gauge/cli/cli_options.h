#pragma once
// The lumogauge command line.

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "gauge/client/mailbox_client.h"
#include "gauge/client/messages.h"

namespace gauge {

struct CliOptions {
  enum class Command { table, statusline, history, help };
  Command command = Command::table;
  bool json = false;                  // the usage document on one line instead of the table
  bool waybar = false;                // statusline only: one JSON object for waybar and i3blocks
  bool csv = false;                   // history only: rows as CSV
  std::optional<std::string> window;  // history only: this window alone ("5h", "7d", a key)
  double sinceMs = 7 * 86'400'000.0;  // history only: how far back
  bool cached = false;                // the last reading, without asking
  std::optional<std::string> mailbox;
  std::chrono::milliseconds timeout = kDefaultTimeout;

  friend bool operator==(const CliOptions&, const CliOptions&) = default;
};

/// Parses the arguments after the program name. The error is the usage message to print
/// (one line, in `language`), for exit status 2. "--help" anywhere wins over every mistake.
common::Result<CliOptions, std::string> parseCliOptions(std::span<const std::string> arguments,
                                                        Language language);

/// The --help text.
std::string helpText(Language language);

}  // namespace gauge
