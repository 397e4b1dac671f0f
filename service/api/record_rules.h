#pragma once
// Checks on what a doctor types about a patient, with messages that say what to fix.
#include <string>
#include <string_view>

namespace corvane::api {

// Trims white space (ASCII and the full-width space) at both ends.
std::string trim_text(std::string_view text);

// True for "YYYY-MM-DD" naming a real calendar day from 1900-01-01 up to `today` (same form).
bool is_past_date(std::string_view date, std::string_view today);

}  // namespace corvane::api
