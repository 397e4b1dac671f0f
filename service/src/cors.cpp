/*
 * Decides whether a browser Origin may receive CORS headers. A configured list, when not empty, is
 * the only rule and is matched exactly; otherwise the desktop origin and loopback HTTP origins on
 * any valid port are allowed.
 */
#include "cors.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace corvane::service {
namespace {

constexpr std::string_view desktop_origin = "corvane://app";
constexpr std::array<std::string_view, 2> loopback_origins = {"http://127.0.0.1", "http://localhost"};

// Nothing, or ":PORT" with a port a browser could send: 1 to 65535, written without a
// leading zero.
bool is_port_suffix(std::string_view rest) {
  if (rest.empty()) return true;
  // Leading zeros and more than five digits are rejected before parsing: ":8080" passes, ":08080"
  // and ":65536" do not.
  if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6 || rest[1] == '0') return false;
  int port = 0;
  const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), port);
  return error == std::errc() && end == rest.data() + rest.size() && port >= 1 && port <= 65535;
}

}  // namespace

bool origin_allowed(const std::vector<std::string>& configured, std::string_view origin) {
  if (origin.empty()) return false;
  if (!configured.empty()) return std::find(configured.begin(), configured.end(), origin) != configured.end();
  if (origin == desktop_origin) return true;
  return std::any_of(loopback_origins.begin(), loopback_origins.end(), [&](std::string_view base) {
    return origin.substr(0, base.size()) == base && is_port_suffix(origin.substr(base.size()));
  });
}

}  // namespace corvane::service
