// Deeply nested JSON from each party the helper does not control gives that input's own
// refusal code, never a stack overflow: a request of 64 KiB, a line of the official program's
// output of 1 MiB, and its configuration file of 16 MiB, each at the largest size accepted.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/json_nesting.h"
#include "helper/probe/claude_config.h"
#include "helper/probe/exchange.h"
#include "helper/probe/run_cancellation.h"
#include "helper/runtime/mailbox_formats.h"
#include "helper/runtime/private_files.h"
#include "tests/faults/fault_fixtures.h"
#include "tests/support/case_name.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::size_t kRequestBytes = 65536;
constexpr std::size_t kLineBytes = 1048576;
constexpr std::size_t kConfigBytes = 16777216;

// `size` bytes of `opening` repeated (the last repetition cut short).
std::string nested(std::string_view opening, std::size_t size) {
  std::string text;
  text.reserve(size + opening.size());
  while (text.size() < size) text += opening;
  text.resize(size);
  return text;
}

struct Case {
  const char* name;
  const char* opening;
};

constexpr Case kCases[] = {
    {"arrays", "["},
    {"objects", R"({"a":)"},
    {"mixed", R"([{"a":)"},
    {"inside_a_valid_request", R"({"schemaVersion":[)"},
};

class DeepNesting : public testing::TestWithParam<Case> {};

TEST_P(DeepNesting, RequestIsInvalid) {
  auto decoded = courier::decodeRequest(nested(GetParam().opening, kRequestBytes));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().code, "invalid_request");
}

TEST_P(DeepNesting, StateIsUnavailable) {
  auto decoded = courier::decodeState(nested(GetParam().opening, courier::kBoundedReadMaximum));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().code, "state_unavailable");
}

TEST_P(DeepNesting, ConfigurationIsUnreadable) {
  testsupport::TempDir dir("deep-config");
  const std::string path = dir / ".claude.json";
  testsupport::writeFile(path, nested(GetParam().opening, kConfigBytes));
  auto config = courier::readConfig(path);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().reasonCode, "config_unreadable");
}

// The program prints one line of the largest accepted length, nested all the way, then exits:
// the line counts as malformed and nothing else came.
TEST_P(DeepNesting, OutputLineIsMalformed) {
  ::signal(SIGPIPE, SIG_IGN);  // as the helper does
  testsupport::TempDir dir("deep-line");
  const std::string line = dir / "line";
  testsupport::writeFile(line, nested(GetParam().opening, kLineBytes) + "\n");
  const std::string program =
      faults::writeScript(dir, "deep-line", "read request\ncat '" + line + "'\n");
  courier::RunCancellation cancellation;
  auto result = courier::exchange(program, std::nullopt, 20, cancellation);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().reasonCode, "malformed_response");
}

INSTANTIATE_TEST_SUITE_P(Json, DeepNesting, testing::ValuesIn(kCases), testsupport::CaseName());

struct PrecheckCase {
  const char* name;
  std::string text;
  bool within;
};

std::string repeated(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

const PrecheckCase kPrecheckCases[] = {
    {"arrays_at_the_limit", repeated("[", 512) + repeated("]", 512), true},
    {"arrays_beyond_the_limit", repeated("[", 513) + repeated("]", 513), false},
    {"objects_beyond_the_limit", repeated(R"({"a":)", 513) + "1" + repeated("}", 513), false},
    {"brackets_inside_a_string", R"(")" + repeated("[", 600) + R"(")", true},
    {"escaped_quote_keeps_the_string_open", R"("\")" + repeated("[", 600), true},
    {"escaped_backslash_ends_the_string", R"("\\")" + repeated("[", 600), false},
    {"closers_first_do_not_hide_openers", repeated("]", 100) + repeated("[", 513), false},
    {"unfinished_text_within", repeated("[", 512), true},
};

class NestingPrecheck : public testing::TestWithParam<PrecheckCase> {};

// The pre-check draws its line where the depth-limited parser does.
TEST_P(NestingPrecheck, AgreesWithTheDepthLimit) {
  const auto& c = GetParam();
  EXPECT_EQ(common::nestingWithin(c.text, common::kMaxJsonDepth), c.within);
  if (c.within) return;
  EXPECT_FALSE(common::parseJson(c.text));
}

TEST(NestingPrecheck, TheLimitIsTheParsersOwn) {
  EXPECT_TRUE(common::parseJson(repeated("[", 512) + repeated("]", 512)));
  EXPECT_FALSE(common::parseJson(repeated("[", 513) + repeated("]", 513)));
}

INSTANTIATE_TEST_SUITE_P(Json, NestingPrecheck, testing::ValuesIn(kPrecheckCases),
                         testsupport::CaseName());

}  // namespace
