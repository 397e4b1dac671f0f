#pragma once
// Who sent a request when the service stands behind reverse proxies: from a proxy the operator
// trusts, the client is the rightmost X-Forwarded-For entry that is not itself a trusted proxy;
// from anyone else the header is ignored, since any client can write it.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

// An IPv4 or IPv6 network, IPv4 kept as an IPv4-mapped IPv6 address so one comparison covers both.
struct AddressRange {
  std::array<unsigned char, 16> bytes{};
  int prefix = 128;
};

// ADDRESS or ADDRESS/PREFIX (IPv4 prefix 0–32, IPv6 0–128); nullopt when malformed.
std::optional<AddressRange> parse_address_range(std::string_view text);

// The client's address: the peer's own, unless the peer is trusted and the header names one. A
// header that cannot be read whole is ignored.
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<AddressRange>& trusted_proxies);

}  // namespace corvane::http
