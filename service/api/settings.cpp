/*
 * Builds Settings from CORVANE_* environment variables at start. Each numeric variable is parsed
 * by integer_from_env against its own range, and the struct's default stays in place when the
 * variable is unset or empty. Any malformed value stops startup with a runtime_error that names
 * the variable.
 */
#include "api/settings.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace corvane::api {
namespace {

// The whole value must be a base-10 integer within [low, high]: "12ms", " 12" and "+5" are
// refused, and so is CORVANE_TOKEN_DAYS=0, with "must be a whole number from 1 to 3650".
long long integer_from_env(const char* name, long long fallback, long long low, long long high) {
  const char* raw = std::getenv(name);
  // An empty value is treated as unset.
  if (!raw || !*raw) return fallback;
  const std::string_view text(raw);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text, and a number too large for long long fails from_chars
  // with result_out_of_range.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw std::runtime_error(std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high));
  }
  return value;
}

}  // namespace

Settings settings_from_env() {
  Settings settings;
  settings.demo_chunk_pause =
      std::chrono::milliseconds(integer_from_env("CORVANE_DEMO_CHUNK_MS", settings.demo_chunk_pause.count(), 0, 10000));
  settings.token_days = static_cast<int>(integer_from_env("CORVANE_TOKEN_DAYS", settings.token_days, 1, 3650));
  settings.db_connections = static_cast<std::size_t>(
      integer_from_env("CORVANE_DB_CONNECTIONS", static_cast<long long>(settings.db_connections), 1, 1000));
  settings.head_timeout = std::chrono::milliseconds(
      integer_from_env("CORVANE_HEAD_TIMEOUT_MS", settings.head_timeout.count(), 100, 600000));
  settings.body_timeout = std::chrono::milliseconds(
      integer_from_env("CORVANE_BODY_TIMEOUT_MS", settings.body_timeout.count(), 100, 600000));
  // The fallback here is a literal 0, which means following the descriptor limit.
  settings.max_connections = static_cast<std::size_t>(integer_from_env("CORVANE_MAX_CONNECTIONS", 0, 0, 1000000));
  settings.draft_threads = static_cast<std::size_t>(
      integer_from_env("CORVANE_DRAFT_THREADS", static_cast<long long>(settings.draft_threads), 1, 1000));
  // The time zone name is taken as given, with no check here.
  if (const char* zone = std::getenv("CORVANE_TIMEZONE"); zone && *zone) settings.time_zone = zone;
  return settings;
}

}  // namespace corvane::api
