/*
 * Text and date rules for record fields. trim_text strips ASCII whitespace and the ideographic
 * space U+3000 from both ends, and is_past_date accepts only a real YYYY-MM-DD date not after
 * today.
 */
#include "api/record_rules.h"

#include <array>
#include <charconv>

namespace corvane::api {
namespace {

// On a match, length is set to the space's width in bytes: 1 for ASCII whitespace, 3 for U+3000.
bool is_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  constexpr std::string_view ideographic_space = "\u3000";
  const char c = text[at];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    length = 1;
    return true;
  }
  if (text.substr(at, ideographic_space.size()) == ideographic_space) {
    length = ideographic_space.size();
    return true;
  }
  return false;
}

int number(std::string_view digits) {
  int value = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Anything not fully parsed, such as "1a" or an empty field, gives -1, which every range check
  // in is_past_date rejects.
  return (error == std::errc() && end == digits.data() + digits.size()) ? value : -1;
}

}  // namespace

std::string trim_text(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_space_at(text, 0, length)) text.remove_prefix(length);
  while (!text.empty()) {
    bool trimmed = false;
    // From the end, a 1-byte space is tried first, then a 3-byte one. The length check accepts the
    // 3-byte case only when U+3000 sits there, not an ASCII space that happens to start three
    // bytes from the end.
    for (std::size_t width : {std::size_t{1}, std::size_t{3}}) {
      if (text.size() >= width && is_space_at(text, text.size() - width, length) && length == width) {
        text.remove_suffix(width);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return std::string(text);
}

bool is_past_date(std::string_view date, std::string_view today) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  const int year = number(date.substr(0, 4));
  const int month = number(date.substr(5, 2));
  const int day = number(date.substr(8, 2));
  // The month is checked before it indexes days, which keeps the index within 0 to 11.
  if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
  // 2000 is a leap year and 1900 is not, so "1900-02-29" fails because its last day is 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = days[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  // Both are "YYYY-MM-DD", so text order is date order.
  return day <= last && date <= today;
}

}  // namespace corvane::api
