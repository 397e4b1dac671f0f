/*
 * Decides whether a browser Origin header may call the service; an empty origin is never allowed.
 */
#include "http/cors.h"

#include "support/network.h"

#include <algorithm>
#include <array>

namespace corvane::http {
namespace {

constexpr std::string_view desktop_origin = "corvane://app";
constexpr std::array<std::string_view, 2> loopback_origins = {"http://127.0.0.1", "http://localhost"};

// Nothing, or ":PORT" with a port a browser could send.
bool is_port_suffix(std::string_view rest) {
  return rest.empty() || (rest.front() == ':' && support::parse_port(rest.substr(1)));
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

}  // namespace corvane::http
