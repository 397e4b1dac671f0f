/*
 * Parses addresses and address ranges into a single 16-byte form, with IPv4 stored IPv4-mapped,
 * and uses it to pick a request's client from X-Forwarded-For. client_address trusts the header
 * only when the peer lies in a trusted range. It then walks the entries from right to left and
 * stops at the first one that is not trusted.
 */
#include "http/forwarded_client.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace corvane::http {
namespace {

using Address = std::array<unsigned char, 16>;

// Bits of an IPv4-mapped address that come before the IPv4 part; they are added to an IPv4 prefix.
constexpr int mapped_v4_prefix = 96;

std::optional<Address> parse_address(std::string_view text) {
  const std::string name(text);
  Address address{};
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    // 0xff in bytes 10 and 11, with zeros before them, gives ::ffff:a.b.c.d.
    address[10] = address[11] = 0xff;
    std::copy_n(reinterpret_cast<const unsigned char*>(&v4), 4, address.begin() + 12);
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    std::copy_n(v6.s6_addr, 16, address.begin());
    return address;
  }
  return std::nullopt;
}

bool is_mapped_v4(const Address& address) {
  return std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; }) &&
         address[10] == 0xff && address[11] == 0xff;
}

std::string address_text(const Address& address) {
  char text[INET6_ADDRSTRLEN];
  if (is_mapped_v4(address)) return inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
  return inet_ntop(AF_INET6, address.data(), text, sizeof text);
}

bool in_range(const Address& address, const AddressRange& range) {
  // Compares the whole prefix bytes, then the leftover bits of the next byte: prefix 108 (IPv4
  // /12) gives 13 whole bytes and mask 0xf0 on byte 13.
  const int whole = range.prefix / 8;
  if (!std::equal(address.begin(), address.begin() + whole, range.bytes.begin())) return false;
  const int rest = range.prefix % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (address[whole] & mask) == (range.bytes[whole] & mask);
}

bool is_trusted(const Address& address, const std::vector<AddressRange>& trusted) {
  return std::any_of(trusted.begin(), trusted.end(),
                     [&](const AddressRange& range) { return in_range(address, range); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<AddressRange> parse_address_range(std::string_view text) {
  const auto slash = text.find('/');
  const auto address = parse_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  const int offset =
      is_mapped_v4(*address) && text.substr(0, slash).find(':') == std::string_view::npos ? mapped_v4_prefix : 0;
  AddressRange range{*address, 128};
  if (slash == std::string_view::npos) return range;
  const std::string_view digits = text.substr(slash + 1);
  int prefix = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
  // Rejects an empty or non-numeric prefix, trailing text, and a prefix past 32 for IPv4 or past
  // 128 for IPv6.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || prefix < 0 ||
      prefix > 128 - offset) {
    return std::nullopt;
  }
  range.prefix = prefix + offset;
  return range;
}

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<AddressRange>& trusted_proxies) {
  const auto peer_address = parse_address(peer);
  if (!peer_address || !is_trusted(*peer_address, trusted_proxies)) return peer;
  std::optional<Address> client;
  while (!forwarded_for.empty()) {
    const auto comma = forwarded_for.rfind(',');
    const std::string_view entry =
        trimmed(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    client = parse_address(entry);
    // A single unreadable entry discards the whole header.
    if (!client) return peer;
    if (!is_trusted(*client, trusted_proxies)) break;
  }
  // Every entry a trusted proxy: the leftmost is where the request began.
  return client ? address_text(*client) : peer;
}

}  // namespace corvane::http
