#pragma once
// How the official program is started: its fixed argument list, the settings text that empties
// its credential variables, and the environment it gets, scrubbed of the helper's credentials.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace courier {

using Environment = std::map<std::string, std::string>;

/// The 15 fixed arguments after the binary's path (one of them the empty string).
const std::vector<std::string>& processArguments();

/// The --settings text: every credential variable of the program's own settings emptied.
const std::string& processSettings();

/// The argument vector: `binary` followed by processArguments().
std::vector<std::string> commandLine(const std::string& binary);

/// The helper's own environment ("NAME=value" entries split at the first "=").
Environment currentEnvironment();

/// `inherited` without the credential, provider and session variables; CLAUDE_CONFIG_DIR set
/// to `profileDirectory` when given (and absent otherwise); PATH extended by the default list.
Environment childEnvironment(Environment inherited,
                             const std::optional<std::string>& profileDirectory);

}  // namespace courier
