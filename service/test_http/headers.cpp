/*
 * Case-insensitive ordering for header names, and percent-encoding in which a byte is copied when
 * the given predicate keeps it and is otherwise written as "%" and two upper-case hex digits.
 */
#include "headers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace corvane::test_http {

bool IgnoreCase::operator()(const std::string& a, const std::string& b) const {
  // Compares through tolower on unsigned bytes, so "content-type" and "Content-Type" are one key,
  // and the multimap keeps every value of a repeated field.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

std::string header_value(const Headers& headers, const std::string& name) {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

namespace {

std::string percent_encoded(std::string_view text, bool (*kept)(unsigned char)) {
  std::string out;
  for (const unsigned char c : text) {
    if (kept(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // Four bytes hold "%", two hex digits and the terminator; a space becomes "%20".
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::string url_encoded(std::string_view text) {
  return percent_encoded(
      text, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

std::string wire_target(std::string_view target) {
  // "%" is kept, so a target already percent-encoded passes unchanged; "/中" becomes "/%E4%B8%AD".
  return percent_encoded(target, [](unsigned char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace corvane::test_http
