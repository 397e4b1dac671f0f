/*
 * Finds ICD-10-CM style codes in free text and reports the body side that a lateral code names.
 * Both functions work on matching_form, which keeps one character per input character, so
 * positions found in the folded copy also index the original text.
 */
#include "domain/icd_codes.h"

#include "domain/lexicon.h"

namespace corvane::domain {

namespace {

bool is_letter(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Longest code: a letter, six more characters and the dot (S93.401A).
constexpr std::size_t max_code = 8;

}  // namespace

std::vector<std::u32string> icd_codes(std::u32string_view text) {
  const std::u32string m = matching_form(text);
  auto alnum = [&m](std::size_t at) { return at < m.size() && (is_letter(m[at]) || is_digit(m[at])); };
  std::vector<std::u32string> out;
  for (std::size_t pos = 0; pos + 2 < m.size(); ++pos) {
    // The folded copy is lower case, so is_letter also catches capitals. A match may not follow a
    // letter or digit, so a code must start a word.
    if (!is_letter(m[pos]) || !is_digit(m[pos + 1]) || !alnum(pos + 2) || (pos > 0 && alnum(pos - 1))) continue;
    std::size_t end = pos + 3;
    // max_code caps a match at eight characters: for S93.401A, end moves from 3 past the dot to 4
    // and stops at 8. A dot with nothing alphanumeric after it is left out of the code.
    if (end + 1 < m.size() && m[end] == U'.' && alnum(end + 1)) {
      ++end;
      while (alnum(end) && end - pos < max_code) ++end;
    }
    if (alnum(end)) continue;  // a longer word or number, not a code
    out.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

std::string code_side(const Lexicon& lx, std::u32string_view code) {
  std::u32string m = matching_form(code);
  std::erase(m, U'.');
  for (const LateralCode& family : lx.lateral_codes) {
    // character is a one-based position counted with dots removed, and the size check keeps the
    // index in range. The first family whose prefix matches and whose listed character appears
    // wins.
    if (m.size() < family.character || !m.starts_with(family.family)) continue;
    for (const auto& [character, side] : family.sides)
      if (m[family.character - 1] == character) return side;
  }
  return {};
}

}  // namespace corvane::domain
