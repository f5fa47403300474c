// The JSON parser takes a NUL byte for the end of its input, so a valid text followed by NUL
// and anything at all used to be accepted as that text. No JSON text holds a NUL byte.

#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "helper/runtime/mailbox_formats.h"

namespace {

using namespace std::string_literals;

TEST(NulByte, EndsNoForeignText) {
  const std::string request =
      R"({"schemaVersion":1,"requestId":"3C2B1A09-8F7E-4D6C-9B5A-493827161504","requestedAtMs":1})";
  ASSERT_TRUE(courier::decodeRequest(request));
  EXPECT_FALSE(courier::decodeRequest(request + "\0garbage"s));
  EXPECT_FALSE(common::parseJson("\"\"\0["s));
  EXPECT_FALSE(common::parseJson("{}\0"s));
  EXPECT_FALSE(common::parseJson("\"a\0b\""s));
}

}  // namespace
