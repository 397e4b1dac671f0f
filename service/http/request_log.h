#pragma once
// The one stderr line per request: time, method, path, status, duration. Never a query string,
// a body or a header, so no patient data, note, draft, token or code reaches the log.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace corvane::http {

std::string request_log_line(support::UnixSeconds at, std::string_view method, std::string_view path, int status,
                             std::optional<std::chrono::microseconds> duration);

}  // namespace corvane::http
