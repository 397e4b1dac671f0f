#pragma once
// UTF-8 helpers. The drafter works on code points so that a Chinese character is one unit; the
// service checks stored text by code point.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::support::utf8 {

// Bytes in the character that starts at text[pos]: 1 to 4 for a well-formed sequence, 1 for a
// stray or truncated byte (so a walk never splits a valid character and always moves on).
std::size_t char_length(std::string_view text, std::size_t pos);
// The code point that starts at text[pos]; U+FFFD for a stray or truncated byte.
char32_t code_point_at(std::string_view text, std::size_t pos);

// True when every byte belongs to a well-formed character.
bool is_well_formed(std::string_view text);

// Code points; a malformed byte becomes U+FFFD.
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);

// ASCII white space or the full-width space U+3000.
bool is_space(char32_t c);
bool is_ascii_letter(char32_t c);
// True when every code point is ASCII (an empty text too).
bool is_ascii(std::u32string_view text);
std::u32string_view trim(std::u32string_view text);

}  // namespace corvane::support::utf8
