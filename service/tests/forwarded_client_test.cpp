// Which address a request counts as from: the X-Forwarded-For walk from the right past the
// trusted proxies, and the peer's own address whenever the header cannot be relied on.
#include <gtest/gtest.h>

#include "http/forwarded_client.h"
#include "http/head_check.h"

namespace corvane::http {
namespace {

// `value()` throws on text that does not parse, so a typo in a test list fails the test rather
// than quietly leaving a range out.
std::vector<AddressRange> ranges(const std::vector<std::string>& texts) {
  std::vector<AddressRange> parsed;
  for (const auto& text : texts) parsed.push_back(parse_address_range(text).value());
  return parsed;
}

TEST(ForwardedClient, WalksTheHeaderFromTheRightPastTrustedProxies) {
  // An IPv4 prefix, a single IPv4 address taken as a one-address range, and an IPv6 prefix.
  const auto trusted = ranges({"10.0.0.0/8", "192.168.1.5", "fd00::/8"});
  struct Case {
    std::string peer;
    std::string forwarded_for;
    std::string client;
  };
  const std::vector<Case> cases = {
      {"10.1.2.3", "203.0.113.7", "203.0.113.7"},
      {"10.1.2.3", "198.51.100.1, 203.0.113.7", "203.0.113.7"},
      {"10.1.2.3", "198.51.100.1, 203.0.113.7, 192.168.1.5,10.9.9.9", "203.0.113.7"},
      {"10.1.2.3", "10.0.0.1, 10.0.0.2", "10.0.0.1"},
      {"::ffff:10.1.2.3", "203.0.113.7", "203.0.113.7"},
      {"fd12::1", "2001:db8::7", "2001:db8::7"},
      {"fd12::1", "2001:db8::7, fd00::9", "2001:db8::7"},
      {"10.1.2.3", "", "10.1.2.3"},
      {"10.1.2.3", "unknown", "10.1.2.3"},
      {"10.1.2.3", "203.0.113.7, ", "10.1.2.3"},
      {"10.1.2.3", "203.0.113.7:4431", "10.1.2.3"},
      {"10.1.2.3", "[2001:db8::7]", "10.1.2.3"},
      {"10.1.2.3", "evil, 203.0.113.7", "203.0.113.7"},
      {"10.1.2.3", "203.0.113.7, evil", "10.1.2.3"},
      {"192.168.1.6", "203.0.113.7", "192.168.1.6"},
      {"127.0.0.1", "203.0.113.7", "127.0.0.1"},
      {"2001:db8::1", "203.0.113.7", "2001:db8::1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, trusted), c.client) << c.peer << " / " << c.forwarded_for;
  }
  // With no ranges at all, the header is never used.
  EXPECT_EQ(client_address("10.1.2.3", "203.0.113.7", {}), "10.1.2.3");
}

TEST(ForwardedClient, ReadsAddressesAndPrefixesOfBothFamilies) {
  for (const char* good : {"127.0.0.1", "10.0.0.0/8", "0.0.0.0/0", "10.0.0.0/32", "::1", "fd00::/8", "::/0",
                           "2001:db8::/128", "::ffff:10.0.0.0/104"}) {
    EXPECT_TRUE(parse_address_range(good)) << good;
  }
  for (const char* bad : {"", "proxy.example", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x",
                          "10.0.0.0/8/8", "[::1]", "10.0.0.256"}) {
    EXPECT_FALSE(parse_address_range(bad)) << bad;
  }
  const auto mapped = ranges({"::ffff:10.0.0.0/104"});
  EXPECT_EQ(client_address("10.200.0.1", "203.0.113.7", mapped), "203.0.113.7");
  EXPECT_EQ(client_address("11.0.0.1", "203.0.113.7", mapped), "11.0.0.1");
}

TEST(ForwardedClient, ReadsEveryForwardedForFieldAsOneList) {
  // Two X-Forwarded-For fields, differing only in case, must be joined in order with ", " into one
  // list.
  const auto head = check_head(
      "GET /api/me HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.1\r\nx-forwarded-for: 203.0.113.7\r\n\r\n");
  ASSERT_EQ(head.refusal, 0);
  EXPECT_EQ(head.field_list("X-Forwarded-For"), "198.51.100.1, 203.0.113.7");
}

}  // namespace
}  // namespace corvane::http
