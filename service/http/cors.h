#pragma once
// Which page origins may call the service from a browser.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

// With a configured list, exactly the origins in it. Without one, the desktop program's own
// origin and plain-http loopback pages on any port (development and the browser tests).
bool origin_allowed(const std::vector<std::string>& configured, std::string_view origin);

}  // namespace corvane::http
