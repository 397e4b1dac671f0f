/*
 * Reads the clock and formats Unix seconds in the process's local zone, which use_time_zone sets
 * through TZ.
 */
#include "support/clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace corvane::support {
namespace {

// strftime returns 0 when the text does not fit, which gives an empty string; the formats here
// need at most 19 characters for four-digit years.
std::string format_local(UnixSeconds t, const char* format) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

// Any digit marks a POSIX rule, so a name such as Etc/GMT+8 skips the zoneinfo file check and goes
// to TZ as given.
bool is_posix_rule(const std::string& zone) { return zone.find_first_of("0123456789") != std::string::npos; }

}  // namespace

UnixSeconds now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void use_time_zone(const std::string& zone) {
  if (zone.empty()) throw std::runtime_error("CORVANE_TIMEZONE is empty");
  if (!is_posix_rule(zone)) {
    const char* dir = std::getenv("TZDIR");
    const std::filesystem::path zoneinfo = dir ? dir : "/usr/share/zoneinfo";
    // A name containing ".." is refused before it is joined to the zoneinfo directory.
    if (zone.find("..") != std::string::npos || !std::filesystem::is_regular_file(zoneinfo / zone)) {
      throw std::runtime_error("unknown time zone \"" + zone +
                               "\" (install tzdata, or set CORVANE_TIMEZONE to a rule such as CST-8)");
    }
  }
  setenv("TZ", zone.c_str(), 1);
  // tzset makes later localtime_r calls use the new TZ.
  tzset();
}

std::string local_date(UnixSeconds t) { return format_local(t, "%Y-%m-%d"); }
std::string local_minute(UnixSeconds t) { return format_local(t, "%Y-%m-%d %H:%M"); }
std::string local_date_time(UnixSeconds t) { return format_local(t, "%Y-%m-%d %H:%M:%S"); }

}  // namespace corvane::support
