#pragma once
// Times are stored as Unix seconds and shown in the clinic's local time.
#include <cstdint>
#include <string>

namespace corvane::support {

using UnixSeconds = std::int64_t;

UnixSeconds now_seconds();

// Sets the process's local time zone: an IANA name such as "Asia/Taipei" (its zoneinfo file
// must exist) or a POSIX rule such as "CST-8". Call once, before any thread starts.
void use_time_zone(const std::string& zone);

std::string local_date(UnixSeconds t);       // "YYYY-MM-DD"
std::string local_minute(UnixSeconds t);     // "YYYY-MM-DD HH:MM"
std::string local_date_time(UnixSeconds t);  // "YYYY-MM-DD HH:MM:SS"

}  // namespace corvane::support
