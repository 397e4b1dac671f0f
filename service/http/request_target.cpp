/*
 * Splits an origin-form target at its first "?" into a percent-decoded path and the decoded value
 * of the first "q" parameter; every other parameter is skipped.
 */
#include "http/request_target.h"

namespace corvane::http {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // i + 2 < size ensures both hex digits exist, so "%41" becomes "A" while a trailing "%4" stays
    // literal. A decoded byte may be any value, NUL included.
    if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      // "+" becomes a space only in the query.
      out += plus_is_space && c == '+' ? ' ' : c;
    }
  }
  return out;
}

}  // namespace

RequestTarget decode_target(std::string_view origin_form) {
  RequestTarget target;
  const auto question = origin_form.find('?');
  target.path = percent_decoded(origin_form.substr(0, question), false);
  if (question == std::string_view::npos) return target;
  std::string_view query = origin_form.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    // Names are decoded before comparing, so "%71=x" also counts as q. The first q wins, and "q"
    // without "=" gives an empty value.
    if (percent_decoded(pair.substr(0, equals), true) == "q") {
      target.q = equals == std::string_view::npos ? std::string() : percent_decoded(pair.substr(equals + 1), true);
      break;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return target;
}

}  // namespace corvane::http
