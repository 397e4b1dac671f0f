/*
 * Decodes and encodes UTF-8 by hand, with a strict check of each sequence, and offers a few
 * code-point tests. char_length is the core: code_point_at, is_well_formed and decode all step
 * through text by its result. So a malformed byte always moves the walk on by one byte and decodes
 * to U+FFFD, and the well-formed bytes after it are still read as they are. encode writes the
 * shortest form of each code point, and trim narrows already decoded text.
 */
#include "support/utf8.h"

namespace corvane::support::utf8 {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length announced by a lead byte, or 0 when the byte cannot start a character.
std::size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 would pass
  // U+10FFFF, so they get 0, as do the continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::size_t char_length(std::string_view text, std::size_t pos) {
  const std::size_t n = announced_length(static_cast<unsigned char>(text[pos]));
  // A lead that announces more bytes than remain, such as E4 as the last byte, counts as one stray
  // byte, so the loop below never reads past the end.
  if (n <= 1 || pos + n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if (!is_continuation(static_cast<unsigned char>(text[pos + i]))) return 1;
  // Overlong forms, surrogates and code points past U+10FFFF are malformed too.
  const auto lead = static_cast<unsigned char>(text[pos]);
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  // E0 with a second byte below A0 is an overlong three-byte form, ED above 9F encodes a
  // surrogate, F0 below 90 is an overlong four-byte form, and F4 above 8F passes U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 1;
  return n;
}

char32_t code_point_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t n = char_length(text, pos);
  if (n == 1) return lead < 0x80 ? lead : U'\uFFFD';
  // Masks off the length bits of the lead, then shifts in six bits per continuation byte: C3 A9
  // gives 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return c;
}

bool is_well_formed(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) {
    // ASCII bytes also have length 1, so only a length-1 byte at or above 0x80 marks the text
    // malformed.
    if (char_length(text, pos) == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
  }
  return true;
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  // A text never holds more code points than bytes, so this reservation is enough.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) out.push_back(code_point_at(text, pos));
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // For U+4E2D this gives E4, then (0x4E2D >> 6) & 0x3F = 0x38 as B8, then 0x2D as AD.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool is_space(char32_t c) {
  // Other Unicode spaces, such as U+00A0, do not count.
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u3000';
}

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool is_ascii(std::u32string_view text) {
  for (char32_t c : text)
    if (c >= 0x80) return false;
  return true;
}

std::u32string_view trim(std::u32string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // The result views the caller's text, which must outlive it.
  return text;
}

}  // namespace corvane::support::utf8
