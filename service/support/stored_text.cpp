/*
 * Finds and removes characters that must not be stored, and makes text printable for logs,
 * stepping through UTF-8 one character at a time.
 */
#include "support/stored_text.h"

#include "support/utf8.h"

namespace corvane::support {

// Refuses C0 controls except tab and newline, DEL and the C1 controls, the Unicode line and
// paragraph separators, and the bidirectional embedding, override and isolate controls.
bool is_unstorable(char32_t c) {
  if (c < 0x20) return c != U'\t' && c != U'\n';
  return (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool has_unstorable(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); pos += support::utf8::char_length(text, pos)) {
    if (is_unstorable(support::utf8::code_point_at(text, pos))) return true;
  }
  return false;
}

std::string without_unstorable(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = support::utf8::char_length(text, pos);
    if (!is_unstorable(support::utf8::code_point_at(text, pos))) kept.append(text.substr(pos, length));
    pos += length;
  }
  return kept;
}

std::string loggable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = support::utf8::char_length(text, pos);
    const char32_t c = support::utf8::code_point_at(text, pos);
    // NUL and any character read as U+FFFD are written as U+FFFD; control characters are kept,
    // unlike in without_unstorable.
    if (c == 0 || c == U'\uFFFD') out += "\uFFFD";
    else out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace corvane::support
