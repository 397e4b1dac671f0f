#pragma once
// What one request may take of the service, whoever sends it.
#include <cstddef>

namespace corvane::http {

constexpr std::size_t max_head_bytes = 16 * 1024;  // request line and fields, up to the empty line
constexpr std::size_t max_request_line_bytes = 8 * 1024;
constexpr std::size_t max_header_fields = 100;
constexpr std::size_t max_body_bytes = 1 << 20;  // however it is framed
// A body slower than this, once its grace has passed, is a client holding the connection open.
constexpr std::size_t min_body_bytes_per_second = 1024;
constexpr std::size_t requests_per_connection = 1000;

}  // namespace corvane::http
