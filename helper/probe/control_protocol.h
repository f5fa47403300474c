#pragma once
// The official program's stream-json control protocol as the helper speaks it: the two request
// lines it writes, and the judgement of each line it reads. No process, no I/O.

#include <array>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "common/json_members.h"
#include "helper/probe/probe_failure.h"

namespace courier {

/// Written right after the spawn, with its line feed.
inline constexpr std::string_view kInitializeRequestLine =
    R"({"request":{"subtype":"initialize"},"request_id":"lumo-init","type":"control_request"})"
    "\n";
/// Written once the initialize request was answered with success, with its line feed.
inline constexpr std::string_view kUsageRequestLine =
    R"({"request":{"skip_behaviors":true,"subtype":"get_usage"},"request_id":"lumo-gauge",)"
    R"("type":"control_request"})"
    "\n";

/// What the lines judged so far have shown.
struct ControlState {
  bool initialized = false;       // the initialize request was answered with success
  bool sawMalformedLine = false;  // some line was not a JSON object
};

/// The answer to one line.
struct KeepReading {};
struct SendUsageRequest {};  // write kUsageRequestLine, then keep reading
struct UsageReport {
  common::Json report;  // the raw usage report, an object
};
using LineJudgement = std::variant<KeepReading, SendUsageRequest, UsageReport, ProbeFailure>;

/// Judges one line of standard output (without its line feed) and updates `state`: a line that
/// is not a JSON object is malformed; a control request from the program fails with
/// reason::unexpectedControlRequest; the initialize answer gives SendUsageRequest or
/// reason::initializeFailed; the usage answer gives the report, reason::protocolOrder or
/// reason::usageFailed; everything else is read past. Pure; any thread.
LineJudgement judgeLine(std::string_view line, ControlState& state);
/// The same for a line that lies in a buffer with common::kJsonReadSlack bytes after it.
LineJudgement judgeLine(common::PaddedJsonText line, ControlState& state);

/// A line holding none of these cannot be a control message however it reads (its type is
/// either spelt out or escaped), so judgeLine would read past it, only marking it malformed
/// when it is not a JSON object. Looking for them is far cheaper than reading the line.
inline constexpr std::array<std::string_view, 2> kControlMarks = {"\\", "control_re"};

/// Whether judgeLine would mark `line` malformed (not a JSON object); reads it whole.
bool isMalformedLine(common::PaddedJsonText line);

}  // namespace courier
