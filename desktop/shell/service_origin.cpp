/*
 * Validates the one service origin an administrator may add and reads settings from a
 * configuration file's text. check_service_origin trims the text, splits the scheme from the
 * authority, and refuses any path, query, fragment, user info or wildcard. It then splits off and
 * checks a port and accepts the host only as a DNS name, a dotted IPv4 address or a bracketed IPv6
 * literal, with http allowed only for a loopback host. The helpers report failure as nullopt or
 * false, and the result is either the normalised origin or a sentence naming the problem.
 */
#include "service_origin.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvane::shell {
namespace {

std::string_view trim(std::string_view text) {
  // Carriage returns are trimmed along with spaces and tabs, so lines from a CRLF file compare
  // cleanly.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Going through unsigned char keeps bytes above 127 valid arguments for tolower.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::optional<unsigned> number(std::string_view digits) {
  unsigned value = 0;
  const auto end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, value);
  // The text must be all digits and be consumed completely; a value too big for unsigned makes
  // from_chars report an error. Either case gives nullopt.
  if (!all_digits(digits) || error != std::errc{} || at != end) return std::nullopt;
  return value;
}

// A dotted IPv4 address: four numbers 0-255. Its first number, or nullopt for anything else.
std::optional<unsigned> ipv4_first(std::string_view host) {
  std::optional<unsigned> first;
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    auto dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    const auto part = number(host.substr(start, dot - start));
    if (!part || *part > 255 || dot - start > 3) return std::nullopt;
    if (!first) first = part;
    start = dot + 1;
  }
  return parts == 4 ? first : std::nullopt;
}

bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // Each dot-separated label needs 1 to 63 letters, digits or hyphens and may not start or end
  // with a hyphen; an empty label, as in "a..b" or after a trailing dot, fails.
  for (std::size_t start = 0; start <= host.size();) {
    auto dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    const auto label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
      return false;
    start = dot + 1;
  }
  return true;
}

bool is_ipv6_literal(std::string_view host) {
  // The size check requires at least "[::]"; inside the brackets only the characters are checked:
  // a colon must appear, and every character must be a hex digit, a colon or a dot.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const auto inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos && std::all_of(inner.begin(), inner.end(), [](unsigned char c) {
           return std::isxdigit(c) || c == ':' || c == '.';
         });
}

bool is_loopback(std::string_view host) {
  // Any address whose first number is 127 counts as loopback, besides localhost and [::1].
  if (host == "localhost" || host == "[::1]") return true;
  const auto first = ipv4_first(host);
  return first && *first == 127;
}

OriginCheck refuse(std::string problem) { return {std::nullopt, std::move(problem)}; }

}  // namespace

OriginCheck check_service_origin(std::string_view text) {
  text = trim(text);
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return refuse("not an address: it must start with https://");
  const auto scheme = lower(text.substr(0, separator));
  if (scheme != "https" && scheme != "http") return refuse("the scheme must be https");
  auto authority = text.substr(separator + 3);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  for (const auto& [mark, what] : {std::pair{'/', "a path"}, std::pair{'?', "a query"}, std::pair{'#', "a fragment"},
                                   std::pair{'@', "user info"}, std::pair{'*', "a wildcard"}}) {
    if (authority.find(mark) != std::string_view::npos) return refuse(std::string("it has ") + what);
  }

  auto host = std::string_view(authority);
  std::string_view port;
  const auto colon = authority.rfind(':');
  // A colon is the port separator only when no ']' follows it, so "[::1]:8443" splits at the last
  // colon while "[::1]" stays whole.
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    const auto value = number(port);
    if (!value || *value < 1 || *value > 65535) return refuse("the port must be a number from 1 to 65535");
    // Leading zeros are stripped so the port compares with the default, for example "0443" becomes
    // "443"; the size - 1 bound keeps at least one character.
    port = port.substr(std::min(port.find_first_not_of('0'), port.size() - 1));
  }
  const auto name = lower(host);
  if (name.empty()) return refuse("it has no host");
  if (!is_ipv6_literal(name) && !is_dns_name(name)) return refuse("the host is not a valid name or address");
  if (all_digits(name.substr(name.rfind('.') + 1)) && !ipv4_first(name)) {
    return refuse("the host is not a valid IPv4 address");
  }
  if (scheme == "http" && !is_loopback(name)) return refuse("plain http is allowed only for a loopback host");

  std::string origin = scheme + "://" + name;
  const std::string_view default_port = scheme == "https" ? "443" : "80";
  if (!port.empty() && port != default_port) origin.append(":").append(port);
  return {std::move(origin), {}};
}

std::optional<std::string> config_value(std::string_view text, std::string_view key) {
  std::optional<std::string> value;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const auto line = trim(text.substr(0, end));
    // The remaining text starts after the line feed, or becomes empty when the last line has none.
    text.remove_prefix(std::min(end + 1, text.size()));
    const auto equals = line.find('=');
    // Comment lines and lines without '=' are skipped; the key and the value are both compared and
    // stored trimmed.
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    if (trim(line.substr(0, equals)) == key) value = std::string(trim(line.substr(equals + 1)));
  }
  return value;
}

}  // namespace corvane::shell
