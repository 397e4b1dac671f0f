#pragma once
// Which hosts are this machine and which ports are real: one answer for the command line's
// listen address, the allowed page origins and the model endpoint.
#include <optional>
#include <string_view>

namespace corvane::support {

// localhost, 127.0.0.0/8 and ::1 (also as ::ffff:127.x.x.x), in any letter case.
bool is_loopback_host(std::string_view host);

// A port as a peer writes it: decimal digits only, no sign and no leading zero, 1 to 65535.
std::optional<int> parse_port(std::string_view digits);

}  // namespace corvane::support
