/*
 * Character tests, number reading and term runs shared by the scanners. Offsets are code-point
 * indices into ScanState::normal, and the same offsets cut the typed text from original.
 * read_number turns Arabic or Chinese numerals into a Number. token_end and run_of find how far a
 * token or a run of lexicon terms reaches. opens_note and whole_note look at the pieces already
 * pushed to out.
 */
#include "domain/scan/scan_text.h"

#include <algorithm>
#include <string>

namespace corvane::domain::scan {

namespace {

constexpr std::u32string_view separators = U"/／，,、；;。|｜+＋";
// Longer digit runs are not counts or doses (a phone or chart number); they stay text.
constexpr std::size_t max_digits = 6;

}  // namespace

// A slash here still splits tokens; token_end keeps 158/96 whole through between_digits.
bool is_separator(char32_t c) { return support::utf8::is_space(c) || separators.find(c) != std::u32string_view::npos; }

bool is_chinese_numeral(char32_t c) {
  return std::u32string_view(U"一二三四五六七八九十兩半").find(c) != std::u32string_view::npos;
}

bool is_ascii_word(std::u32string_view s) {
  for (char32_t c : s)
    if (!is_ascii_letter(c)) return false;
  return !s.empty();
}

bool has_digit(std::u32string_view t) { return std::any_of(t.begin(), t.end(), is_digit); }

bool has_any(std::u32string_view t, std::u32string_view chars) {
  return t.find_first_of(chars) != std::u32string_view::npos;
}

bool is_side_note(const Lexicon& lx, std::u32string_view m) {
  if (m.empty()) return false;
  if (m.size() <= 2 && sides.find(m[0]) != std::u32string_view::npos && (m.size() == 1 || m[1] == U'側')) return true;
  if (m == U"兩側") return true;
  // The English term must span all of m, so a term that matches only its start is no side note.
  const TermMatch t = lx.english_terms.longest_at(m, 0);
  return t.length == m.size() && lx.english_meanings[t.index].kind == EnglishKind::side;
}

Number read_number(std::u32string_view s, std::size_t pos, std::size_t end) {
  Number n;
  std::size_t p = pos;
  if (p < end && is_digit(s[p])) {
    std::string ascii;
    while (p < end && is_digit(s[p])) ascii.push_back(static_cast<char>(s[p++]));
    // More than six digits gives an empty Number (length 0), so callers find no number there.
    if (ascii.size() > max_digits) return n;
    if (p + 1 < end && s[p] == U'.' && is_digit(s[p + 1])) {
      ascii.push_back('.');
      ++p;
      while (p < end && is_digit(s[p]) && ascii.size() < 2 * max_digits) ascii.push_back(static_cast<char>(s[p++]));
    }
    return {p - pos, std::stod(ascii), true, true};
  }
  constexpr std::u32string_view digits = U"零一二三四五六七八九";
  double total = 0, current = 0;
  bool vague = false;
  // At most four characters are read. For 一百二十三: 一 sets current 1, 百 adds 100, 二 sets 2, 十 adds
  // 20, and the loop stops with value 120 and length 4.
  while (p < end && p - pos < 4) {
    const char32_t c = s[p];
    if (const auto d = digits.find(c); d != std::u32string_view::npos) current = static_cast<double>(d);
    else if (c == U'兩' && p == pos) current = 2;  // 一兩: after a digit, 兩 is the weight, not two
    else if (c == U'十') {
      // A place with no digit before it counts once: 十二 gives 10 then current 2, so 12.
      total += (current == 0 ? 1 : current) * 10;
      current = 0;
    } else if (c == U'百') {
      total += (current == 0 ? 1 : current) * 100;
      current = 0;
    } else if (c == U'半' && p == pos) {
      current = 0.5;
    } else if (c == U'數' || c == U'幾' || c == U'多') vague = true;
    else break;
    ++p;
  }
  if (p == pos) return n;
  return {p - pos, total + current, !vague, false};
}

std::size_t token_end(const ScanState& s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.normal.size() && (!is_separator(s.normal[end]) || between_digits(s, end))) ++end;
  return end;
}

bool between_digits(const ScanState& s, std::size_t slash) {
  return s.normal[slash] == U'/' && slash > 0 && is_digit(s.normal[slash - 1]) && slash + 1 < s.normal.size() &&
         is_digit(s.normal[slash + 1]);
}

std::size_t run_of(const ScanState& s, std::size_t pos, std::size_t e, std::initializer_list<const TermSet*> sets) {
  std::size_t p = pos;
  for (;;) {
    std::size_t best = 0;
    // Each step takes the longest match of any set. Matching in norm(0, e) keeps terms from
    // reaching past e.
    for (const TermSet* set : sets) best = std::max(best, set->longest_at(s.norm(0, e), p).length);
    if (best == 0) return p - pos;
    p += best;
  }
}

Match term_at(const ScanState& s, const TermSet& set, PieceKind kind, bool lexicon_spelling, std::size_t pos,
              std::size_t e) {
  const TermMatch m = set.longest_at(s.norm(0, e), pos);
  if (m.length == 0) return {};
  return {kind, m.length, lexicon_spelling ? set.term(m.index) : s.orig(pos, pos + m.length)};
}

bool opens_note(const ScanState& s, std::size_t pos, std::size_t b) {
  return pos == b || (!s.out.empty() && s.out.back().kind == PieceKind::label && s.out.back().end == pos);
}

bool whole_note(const std::vector<Piece>& out, std::size_t i) {
  // The neighbours on both sides belong to other tokens, or there are none.
  return (i == 0 || out[i - 1].token != out[i].token) && (i + 1 == out.size() || out[i + 1].token != out[i].token);
}

}  // namespace corvane::domain::scan
