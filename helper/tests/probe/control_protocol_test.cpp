// The control protocol without a process: the two request lines, and the judgement of a
// sequence of output lines as the exchange feeds them.

#include "helper/probe/control_protocol.h"

#include <gtest/gtest.h>

#include "helper/probe/exchange.h"
#include "tests/support/case_name.h"

namespace courier::testing {
namespace {

using common::Json;

TEST(ControlProtocol, RequestLinesAreOneCompactObjectEach) {
  Json initialize = {{"type", "control_request"},
                     {"request_id", "lumo-init"},
                     {"request", {{"subtype", "initialize"}}}};
  Json usage = {{"type", "control_request"},
                {"request_id", "lumo-gauge"},
                {"request", {{"subtype", "get_usage"}, {"skip_behaviors", true}}}};
  // The pairs are copied, so trimming line below does not touch the constant it views.
  for (auto [line, expected] :
       {std::pair{kInitializeRequestLine, initialize}, std::pair{kUsageRequestLine, usage}}) {
    ASSERT_TRUE(line.ends_with('\n'));
    line.remove_suffix(1);
    // A line feed inside the request would make the reader on the other side see two broken lines
    // instead of one message.
    EXPECT_EQ(line.find('\n'), std::string_view::npos);
    // Parsing proves what the request says; the dump on the next line proves that it is written
    // without spare white space, byte for byte.
    EXPECT_EQ(common::parseJsonObject(line), expected);
    EXPECT_EQ(common::dumpJson(expected), line);
  }
}

// The request_id in each canned answer repeats the one in the request line it belongs to, since
// answers are matched by that identifier.
const std::string kInitOk =
    R"({"type":"control_response","response":{"request_id":"lumo-init","subtype":"success"}})";
const std::string kInitError =
    R"({"type":"control_response","response":{"request_id":"lumo-init","subtype":"error"}})";
// The usage report sits in a response object inside the outer response. Only this inner {"a":1} is
// handed on.
const std::string kUsageOk =
    R"({"type":"control_response","response":{"request_id":"lumo-gauge","subtype":"success",)"
    R"("response":{"a":1}}})";

// What a sequence of lines comes to: "" the usage report {"a":1}, "send" a pending usage
// request as the last thing asked, "-" nothing asked, or a code.
struct SequenceCase {
  const char* name;
  std::vector<std::string> lines;
  std::string_view outcome;
  bool malformed = false;  // sawMalformedLine afterwards
};
// googletest finds this by name in the type's own namespace and uses it to print the parameter, so
// a failing case shows its name and not the raw bytes of the struct.
void PrintTo(const SequenceCase& row, std::ostream* out) {
  *out << row.name;
}

const SequenceCase kSequenceCases[] = {
    {.name = "initialize_then_usage", .lines = {kInitOk, kUsageOk}, .outcome = ""},
    {.name = "initialize_asks_for_usage", .lines = {kInitOk}, .outcome = "send"},
    {.name = "repeated_initialize_asks_once", .lines = {kInitOk, kInitOk}, .outcome = "send"},
    {.name = "initialize_error", .lines = {kInitError}, .outcome = reason::initializeFailed},
    {.name = "usage_first", .lines = {kUsageOk}, .outcome = reason::protocolOrder},
    {.name = "usage_error",
     .lines = {kInitOk, R"({"type":"control_response","response":{"request_id":"lumo-gauge",)"
                        R"("subtype":"error","response":{"a":1}}})"},
     .outcome = reason::usageFailed},
    {.name = "usage_without_object",
     .lines = {kInitOk, R"({"type":"control_response","response":{"request_id":"lumo-gauge",)"
                        R"("subtype":"success","response":[1]}})"},
     .outcome = reason::usageFailed},
    {.name = "control_request_ends_it",
     .lines = {R"({"type":"control_request","request_id":"x"})"},
     .outcome = reason::unexpectedControlRequest},
    {.name = "chatter_and_text",
     .lines = {R"({"type":"system"})", "text", ""},
     .outcome = "-",
     .malformed = true},
    {.name = "other_request_id_ignored",
     .lines = {R"({"type":"control_response","response":{"request_id":"x","subtype":"error"}})"},
     .outcome = "-"},
    {.name = "scalar_is_malformed", .lines = {"1"}, .outcome = "-", .malformed = true},
    // The control types spelt with escapes, or spelt out where they decide nothing.
    {.name = "escaped_control_request",
     .lines = {R"({"type":"control\u005frequest","request_id":"x"})"},
     .outcome = reason::unexpectedControlRequest},
    {.name = "escaped_initialize_answer",
     .lines = {R"({"type":"\u0063ontrol_response","response":{"request_id":"lumo-init",)"
               R"("subtype":"success"}})"},
     .outcome = "send"},
    {.name = "control_type_as_other_text",
     .lines = {R"({"type":"system","note":"control_request"})", R"({"type":"control_re"})"},
     .outcome = "-"},
    {.name = "malformed_chatter_after_the_answer",
     .lines = {kInitOk, R"({"type":"system")"},
     .outcome = "send",
     .malformed = true},
    {.name = "malformed_control_line",
     .lines = {R"({"type":"control_request")"},
     .outcome = "-",
     .malformed = true},
};

class JudgeLine : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(JudgeLine, SequenceComesToItsOutcome) {
  // One state serves the whole sequence, because the meaning of a line depends on those before it:
  // a usage answer is a report after initialize and a protocolOrder failure without it.
  ControlState state;
  // Stays "-" when no line yields a request, a report or a failure. Later judgements overwrite
  // earlier ones, but a line that decides nothing leaves the value alone, so two initialize
  // answers still end as "send".
  std::string outcome = "-";
  int asked = 0;
  for (const auto& line : GetParam().lines) {
    auto judgement = judgeLine(line, state);
    if (std::holds_alternative<SendUsageRequest>(judgement)) {
      outcome = "send";
      ++asked;
    }
    if (auto* usage = std::get_if<UsageReport>(&judgement)) {
      EXPECT_EQ(usage->report, Json({{"a", 1}}));
      outcome = "";
    }
    if (auto* failure = std::get_if<ProbeFailure>(&judgement)) outcome = failure->reasonCode;
  }
  EXPECT_EQ(outcome, GetParam().outcome);
  // Guards the repeated initialize answer, where the outcome alone would read "send" whether the
  // request was asked for once or twice.
  EXPECT_LE(asked, 1) << "the usage request is asked for once";
  EXPECT_EQ(state.sawMalformedLine, GetParam().malformed);
}

INSTANTIATE_TEST_SUITE_P(All, JudgeLine, ::testing::ValuesIn(kSequenceCases),
                         testsupport::CaseName());

// The same lines as output, in reads of any size: OutputLines, which reads past lines that
// cannot be control messages and checks them only at the end, comes to the same outcome and
// the same end code.
class OutputLinesJudge : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(OutputLinesJudge, OutputComesToTheSameOutcomeAndEndCode) {
  std::string output;
  // Line feeds go between lines and none is added at the end, so the final line is usually
  // unfinished and can be judged only through last().
  for (const auto& line : GetParam().lines) output += (output.empty() ? "" : "\n") + line;
  // Reads of one byte split every token, reads of seven put the cuts at shifting places, and
  // size() + 1 delivers everything at once.
  for (std::size_t readSize : {std::size_t{1}, std::size_t{7}, output.size() + 1}) {
    OutputLines lines;
    std::string outcome = "-";
    // Records a judgement and says whether the exchange would be over. A request for usage keeps
    // it going, while a report or a failure ends it.
    auto take = [&](const LineJudgement& judgement) {
      if (std::holds_alternative<SendUsageRequest>(judgement)) outcome = "send";
      if (std::holds_alternative<UsageReport>(judgement)) outcome = "";
      if (auto* failure = std::get_if<ProbeFailure>(&judgement)) outcome = failure->reasonCode;
      return outcome != "send";  // the exchange's end
    };
    bool ended = false;
    for (std::size_t at = 0; at < output.size() && !ended; at += readSize) {
      ASSERT_FALSE(lines.append(std::string_view(output).substr(at, readSize)));
      while (auto judgement = lines.next()) {
        // Judgements after the ending one must not be taken, as a real exchange would have stopped
        // reading by then.
        if ((ended = take(*judgement))) break;
      }
    }
    // last() runs even when the exchange has ended, but its judgement is then ignored. Otherwise
    // it supplies the outcome of the line without a line feed.
    if (auto judgement = lines.last(); !ended && judgement) ended = take(*judgement);
    EXPECT_EQ(outcome, GetParam().outcome) << readSize;
    // The end code explains output that stopped before a report or a failure, so it is checked
    // only in that case. A lone initialize answer, for example, leaves "send" as the outcome and
    // noResponse as the end code.
    if (!ended) {
      EXPECT_EQ(lines.endCode(),
                GetParam().malformed ? reason::malformedResponse : reason::noResponse)
          << readSize;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, OutputLinesJudge, ::testing::ValuesIn(kSequenceCases),
                         testsupport::CaseName());

// OutputLines over reads of any size: the same lines and the same judgements.
TEST(OutputLines, CutsLinesAcrossReadsAndJudgesTheUnfinishedLastLine) {
  // Four lines: text that is not JSON, the initialize answer, harmless JSON, and a usage answer
  // without a line feed.
  const std::string output = "noise\n" + kInitOk + "\n" + R"({"type":"system"})" + "\n" + kUsageOk;
  for (std::size_t readSize : {std::size_t{1}, std::size_t{7}, output.size()}) {
    OutputLines lines;
    std::vector<std::size_t> asked;  // variant index of each judgement handed out
    for (std::size_t at = 0; at < output.size(); at += readSize) {
      ASSERT_FALSE(lines.append(std::string_view(output).substr(at, readSize)));
      while (auto judgement = lines.next()) asked.push_back(judgement->index());
    }
    // The usage answer is complete JSON by now but has no line feed, so next() must not have
    // handed it out. The two chatter lines give no judgement either.
    EXPECT_EQ(asked, std::vector<std::size_t>{1}) << readSize;  // SendUsageRequest only
    auto last = lines.last();
    ASSERT_TRUE(last && std::holds_alternative<UsageReport>(*last)) << readSize;
    // The unfinished line is handed out once; asking again must not repeat the report.
    EXPECT_FALSE(lines.last());
    // The first line, "noise", is still remembered as malformed although valid messages and a
    // report came after it.
    EXPECT_EQ(lines.endCode(), reason::malformedResponse);
  }
}

TEST(OutputLines, LineLimitHoldsForCompleteAndUnfinishedLines) {
  for (bool finished : {true, false}) {
    OutputLines exact;
    // The line feed is not counted: kLineLimit characters and the line feed after them are
    // accepted.
    ASSERT_FALSE(exact.append(std::string(kLineLimit, 'x') + (finished ? "\n" : "")));
    EXPECT_FALSE(exact.next()) << finished;
    OutputLines over;
    // append() takes the over-long line without complaint, as its own failure is about total
    // output. The line limit is reported by next(), also when no line feed has arrived yet.
    ASSERT_FALSE(over.append(std::string(kLineLimit + 1, 'x') + (finished ? "\n" : "")));
    auto judgement = over.next();
    ASSERT_TRUE(judgement) << finished;
    EXPECT_EQ(std::get<ProbeFailure>(*judgement).reasonCode, reason::stdoutLineLimit);
  }
}

// Lines that cannot be control messages are read past unjudged; each still keeps to the line
// limit, and a control message before an over-long line is still answered first.
TEST(OutputLines, LineLimitHoldsForLinesReadPastTogether) {
  const std::string shortLine = R"({"type":"assistant"})";
  // Lines of 21 bytes, repeated until they fill at least half a line limit. Together the runs of
  // chatter exceed the limit, so counting a whole run as one line would wrongly fail the case
  // where longest equals kLineLimit.
  std::string chatter;
  while (chatter.size() < kLineLimit / 2) chatter += shortLine + "\n";
  for (std::size_t longest : {kLineLimit, kLineLimit + 1}) {
    const std::string output =
        chatter + kInitOk + "\n" + chatter + std::string(longest, 'x') + "\n" + chatter;
    for (std::size_t readSize : {std::size_t{65536}, output.size()}) {
      OutputLines lines;
      std::vector<std::string> asked;  // until a failure ends it, as in the exchange
      // Stops feeding after the second entry, which can only be right if it is the failure.
      for (std::size_t at = 0; at < output.size() && asked.size() < 2; at += readSize) {
        ASSERT_FALSE(lines.append(std::string_view(output).substr(at, readSize)));
        while (auto judgement = lines.next()) {
          auto* failure = std::get_if<ProbeFailure>(&*judgement);
          asked.push_back(failure ? failure->reasonCode : "send");
          if (failure) break;
        }
      }
      std::vector<std::string> expected = {"send"};
      // The initialize answer comes first in both cases, so an over-long line later in the same
      // read must not hide it. Only the case one character over adds the failure, and the order of
      // the two entries is part of the check.
      if (longest > kLineLimit) expected.emplace_back(reason::stdoutLineLimit);
      EXPECT_EQ(asked, expected) << longest << " " << readSize;
    }
  }
}

TEST(OutputLines, OutputLimitCountsEveryByte) {
  OutputLines lines;
  // With its line feed each line is 1024 bytes, far below the line limit, so nothing but the total
  // can fail.
  std::string line(1023, 'x');
  line += '\n';
  // At a limit of 4194304 bytes this makes 4096 appends and ends exactly on the limit, which is
  // still allowed.
  for (std::size_t total = 0; total < kStdoutLimit; total += line.size()) {
    ASSERT_FALSE(lines.append(line));
    // Takes the finished lines out after each append. The next byte must fail even so, which shows
    // that the limit covers all output received and not only what is still held.
    while (lines.next()) {
    }
  }
  auto failure = lines.append("x");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->reasonCode, reason::stdoutLimit);
}

}  // namespace
}  // namespace courier::testing
