#pragma once
// The model endpoint's base address, split into the parts the HTTP client needs.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ai {

struct BaseUrl {
  bool https = true;
  std::string host;  // without brackets, also for IPv6
  int port = 0;      // explicit or the scheme's default
  std::string path;  // prefix without the trailing "/", e.g. "/v1"; empty for the root
};

// Accepts "http(s)://host[:port][/path]" with a DNS name, an IPv4 address or a bracketed IPv6
// address. Rejects user info, queries and fragments, so nothing secret can ride in the address.
std::optional<BaseUrl> parse_base_url(std::string_view text);

// https anywhere; plain http only to this machine, for tests and local model servers.
bool is_allowed_endpoint(const BaseUrl& url);

}  // namespace corvane::ai
