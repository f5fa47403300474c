#pragma once
// The helper's command line.

#include <optional>
#include <string>
#include <vector>

#include "helper/runtime/helper_failure.h"

namespace courier {

struct Options {
  struct Preparation {
    std::string plist;       // where the agent description is written
    std::string executable;  // the installed helper executable
    std::string logs;        // the log directory
    friend bool operator==(const Preparation&, const Preparation&) = default;
  };

  std::string mailbox;  // every path absolute and standardized, no trailing slash
  std::string binary;
  std::string config;
  std::optional<std::string> profileDirectory;
  bool once = false;
  std::optional<Preparation> preparation;  // present only in preparation mode

  /// The arguments without the program name. Every mistake is code::invalidArguments; the first
  /// one met in the parsing order wins.
  static HelperResult<Options> parse(const std::vector<std::string>& arguments);

  /// --mailbox, --claude-bin, --config-file and, when present, --profile-directory, with
  /// their paths; never --once or a preparation option.
  std::vector<std::string> daemonArguments() const;

  friend bool operator==(const Options&, const Options&) = default;
};

}  // namespace courier
