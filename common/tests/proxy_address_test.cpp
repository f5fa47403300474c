#include <gtest/gtest.h>

#include <string>

#include "common/proxy_address.h"
#include "tests/support/case_name.h"

namespace common {
namespace {

struct ProxyCase {
  const char* name;
  std::string address;
  bool valid;
};

const ProxyCase kProxyCases[] = {
    {.name = "http_with_port", .address = "http://10.0.0.1:8080", .valid = true},
    {.name = "socks5h", .address = "socks5h://proxy.example:1080", .valid = true},
    {.name = "capital_scheme", .address = "HTTP://proxy:3128", .valid = true},
    {.name = "no_port", .address = "https://proxy.example", .valid = true},
    {.name = "empty_port", .address = "http://proxy:", .valid = true},
    {.name = "slash_path", .address = "http://proxy:3128/", .valid = true},
    {.name = "user_and_password", .address = "http://user:secret@proxy:3128", .valid = true},
    {.name = "ipv6_host", .address = "http://[::1]:3128", .valid = true},
    {.name = "ftp_scheme", .address = "ftp://proxy:21", .valid = false},
    {.name = "other_path", .address = "http://proxy:3128/x", .valid = false},
    {.name = "query", .address = "http://proxy:3128?a=1", .valid = false},
    {.name = "empty_query", .address = "http://proxy:3128?", .valid = false},
    {.name = "empty_fragment", .address = "http://proxy:3128#", .valid = false},
    {.name = "trailing_space", .address = "http://proxy:3128 ", .valid = false},
    {.name = "leading_space", .address = " http://proxy:3128", .valid = false},
    {.name = "trailing_line_feed", .address = "http://proxy:3128\n", .valid = false},
    {.name = "no_scheme", .address = "proxy:3128", .valid = false},
    {.name = "no_host", .address = "http:///", .valid = false},
    {.name = "empty", .address = "", .valid = false},
    // Ports are read by value: leading zeros do not count against them.
    {.name = "port_one", .address = "http://h:1", .valid = true},
    {.name = "port_highest", .address = "http://h:65535", .valid = true},
    {.name = "port_two_leading_zeros", .address = "http://h:0080", .valid = true},
    {.name = "port_four_leading_zeros", .address = "http://h:000080", .valid = true},
    {.name = "port_highest_with_leading_zero", .address = "http://h:065535", .valid = true},
    {.name = "port_after_a_long_run_of_zeros",
     .address = "http://h:" + std::string(8000, '0') + "80",
     .valid = true},
    {.name = "port_zero", .address = "http://h:0", .valid = false},
    {.name = "port_all_zeros", .address = "http://h:00000", .valid = false},
    {.name = "port_too_large", .address = "http://h:65536", .valid = false},
    {.name = "port_too_large_with_leading_zero", .address = "http://h:065536", .valid = false},
    // 2^32 + 80 and 2^64 + 80: a reader that wraps would see 80.
    {.name = "port_wrapping_32_bits", .address = "http://h:4294967376", .valid = false},
    {.name = "port_wrapping_64_bits", .address = "http://h:18446744073709551696", .valid = false},
};

// Failures show the row's name, not its (possibly long) address.
void PrintTo(const ProxyCase& row, std::ostream* out) {
  *out << row.name;
}

class ProxyAddresses : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyAddresses, FollowTheRule) {
  EXPECT_EQ(isValidProxyAddress(GetParam().address), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(All, ProxyAddresses, testing::ValuesIn(kProxyCases),
                         testsupport::CaseName());

TEST(ProxyAddress, LengthBound) {
  std::string host(8192 - std::string("http://").size(), 'a');
  EXPECT_TRUE(isValidProxyAddress("http://" + host));
  EXPECT_FALSE(isValidProxyAddress("http://" + host + "a"));
  EXPECT_EQ(proxyScheme("SOCKS5://s:1080"), "socks5");
}

}  // namespace
}  // namespace common
