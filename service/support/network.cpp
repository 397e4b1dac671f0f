/*
 * Classifies host strings as loopback and parses port numbers written in plain decimal.
 */
#include "support/network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace corvane::support {

bool is_loopback_host(std::string_view host) {
  std::string name(host);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "localhost") return true;
  in_addr v4{};
  // The top byte of the address in host order must be 127.
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // Byte 12 is the first byte of the embedded IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::optional<int> parse_port(std::string_view digits) {
  // The length limit keeps from_chars within range. "0", "080" and anything over five digits fail
  // here, while "-1" and "65536" fail the range test below.
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace corvane::support
