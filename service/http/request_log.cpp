/*
 * Builds the one-line log entry, time, method, path, status and duration, making each piece of
 * request text printable and bounded so a request can neither split the line nor stretch it
 * without limit.
 */
#include "http/request_log.h"

#include <cstdio>

namespace corvane::http {
namespace {

constexpr std::size_t max_path_length = 200;

// A decoded path may hold anything; keep the log one line of printable text.
std::string printable(std::string_view text) {
  std::string out;
  // Keeps at most 200 bytes and turns control bytes and DEL into "?", so "/a\nb" logs as "/a?b";
  // longer text ends in "...".
  for (const char c : text.substr(0, max_path_length)) {
    const auto byte = static_cast<unsigned char>(c);
    out += (byte < 0x20 || byte == 0x7f) ? '?' : c;
  }
  if (text.size() > max_path_length) out += "...";
  return out;
}

}  // namespace

std::string request_log_line(support::UnixSeconds at, std::string_view method, std::string_view path, int status,
                             std::optional<std::chrono::microseconds> duration) {
  std::string line = support::local_date_time(at);
  line += ' ';
  line += printable(method);
  line += ' ';
  line += printable(path);
  line += ' ';
  line += std::to_string(status);
  line += ' ';
  if (duration) {
    char ms[32];
    // Microseconds are shown as milliseconds with one decimal: 1234 µs prints "1.2ms".
    std::snprintf(ms, sizeof ms, "%.1fms", static_cast<double>(duration->count()) / 1000.0);
    line += ms;
  } else {
    line += '-';
  }
  return line;
}

}  // namespace corvane::http
