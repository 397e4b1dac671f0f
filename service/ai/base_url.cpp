#include "ai/base_url.h"

#include "support/network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace corvane::ai {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

bool is_ipv6(const std::string& host) {
  in6_addr addr{};
  return inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

}  // namespace

std::optional<BaseUrl> parse_base_url(std::string_view text) {
  BaseUrl url;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  auto scheme = lower(text.substr(0, scheme_end));
  if (scheme == "https") {
    url.https = true;
  } else if (scheme == "http") {
    url.https = false;
  } else {
    return std::nullopt;
  }
  auto rest = text.substr(scheme_end + 3);
  if (rest.find_first_of("?#@ \t\r\n") != std::string_view::npos) return std::nullopt;

  auto path_start = rest.find('/');
  auto authority = rest.substr(0, path_start);
  auto path = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  url.path = std::string(path);

  std::string_view port_text;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.host = lower(authority.substr(1, close - 1));
    if (!is_ipv6(url.host)) return std::nullopt;
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    auto colon = authority.find(':');
    url.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
    if (url.host.empty() || !std::ranges::all_of(url.host, is_name_char)) return std::nullopt;
  }
  if (port_text.empty()) {
    url.port = url.https ? 443 : 80;
  } else {
    auto port = support::parse_port(port_text);
    if (!port) return std::nullopt;
    url.port = *port;
  }
  return url;
}

bool is_allowed_endpoint(const BaseUrl& url) { return url.https || support::is_loopback_host(url.host); }

}  // namespace corvane::ai
