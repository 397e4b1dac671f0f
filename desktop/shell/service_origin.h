#pragma once
// The one record-service origin a machine's administrator may add to what the page can reach
// (a clinic running its own service), and reading it from a configuration file's text.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::shell {

// Either the origin, normalised (lower-case scheme and host, no default port, no trailing
// slash), or why the text is not one.
struct OriginCheck {
  std::optional<std::string> origin;
  std::string problem;
};

// Admits "https://host[:port]" and, for a loopback host only (localhost, 127.0.0.0/8, [::1]),
// "http://host[:port]"; a port is 1-65535. No path, query, fragment, user info or wildcard.
OriginCheck check_service_origin(std::string_view text);

// The value of `key` in "key = value" lines; blank lines and lines starting with # are skipped.
// When the key appears more than once the last line wins, so a line added at the end of the
// shipped file takes effect.
std::optional<std::string> config_value(std::string_view text, std::string_view key);

}  // namespace corvane::shell
