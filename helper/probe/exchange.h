#pragma once
// One run of the official program in its stream-json mode: start it, ask for initialize and
// get_usage over its control protocol, and return the raw usage report it answers.

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "helper/probe/child.h"
#include "helper/probe/claude_probe.h"
#include "helper/probe/process_control.h"

namespace courier {

/// The 15 fixed arguments after the binary's path (one of them the empty string).
const std::vector<std::string>& processArguments();

/// The --settings text: every credential variable of the program's own settings emptied.
const std::string& processSettings();

/// The helper's own environment ("NAME=value" entries split at the first "=").
Child::Environment currentEnvironment();

/// `inherited` without the credential, provider and session variables; CLAUDE_CONFIG_DIR set
/// to `profileDirectory` when given (and absent otherwise); PATH extended by the default list.
Child::Environment childEnvironment(Child::Environment inherited,
                                    const std::optional<std::string>& profileDirectory);

/// Runs the exchange on the calling thread for at most about `timeout` seconds (plus one poll
/// pass and the stop). Returns the usage report object or a Failure with the exchange's code;
/// the child is stopped and `control` detached on every path before it returns.
common::Result<common::Json, ClaudeProbe::Failure> exchange(
    const std::string& binary, const std::optional<std::string>& profileDirectory, double timeout,
    ProcessControl& control);

}  // namespace courier
