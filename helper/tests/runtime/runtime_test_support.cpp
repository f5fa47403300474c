/*
 * Runs the courier to completion with its error output sent to a file, then hands back exit status
 * and text, which isSingleEventLine can match without knowing the time.
 */
#include "helper/tests/runtime/runtime_test_support.h"

#include <regex>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace courier::testing_support {

Run runCourier(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& scratch,
               bool asRoot) {
  std::vector<std::string> argv = {QUOTA_COURIER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string stderrPath = scratch + "/stderr.log";
  testsupport::Process::Streams streams;
  streams.stderrPath = stderrPath;
  Run run;
  run.status = testsupport::runToCompletion(argv, environment, streams, !asRoot);
  // A log file that cannot be read counts as no output. It is removed afterwards, so listings of
  // the scratch directory don't include it.
  run.events = testsupport::readFile(stderrPath).value_or("");
  std::remove(stderrPath.c_str());
  return run;
}

bool isSingleEventLine(const std::string& events, const std::string& rest) {
  static const std::regex kTimestamp(
      "timestamp=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ");
  std::smatch match;
  // The timestamp must start at the first character, and the remainder is compared literally, so a
  // second line makes the match fail.
  return std::regex_search(events, match, kTimestamp, std::regex_constants::match_continuous) &&
         events.substr(static_cast<std::size_t>(match.length())) == rest + "\n";
}

}  // namespace courier::testing_support
