#pragma once
// The reading every scanner shares: characters, numbers, runs of lexicon terms and where a note
// ends.
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "domain/scan/scan_state.h"
#include "support/utf8.h"

namespace corvane::domain::scan {

inline constexpr std::u32string_view sides = U"左右雙";

bool is_separator(char32_t c);
using support::utf8::is_ascii_letter;
inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ideograph(char32_t c) { return c >= U'\u4E00' && c <= U'\u9FFF'; }
bool is_chinese_numeral(char32_t c);
bool is_ascii_word(std::u32string_view s);
bool has_digit(std::u32string_view t);
bool has_any(std::u32string_view t, std::u32string_view chars);

// A note that is only a side: 左, 右側, 雙側, rt, B/L.
bool is_side_note(const Lexicon& lx, std::u32string_view m);

struct Number {
  std::size_t length = 0;
  double value = 0;
  bool known = false;  // 數天, 幾週, 多年 have no value
  bool arabic = false;
};

// Arabic (1.5) or Chinese (三, 十二, 半, 數) numbers.
Number read_number(std::u32string_view s, std::size_t pos, std::size_t end);

// The end of a token that starts at pos: the next separator, a slash between digits aside.
std::size_t token_end(const ScanState& s, std::size_t pos);

// 3/2, 158/96: a date or a reading, one note.
bool between_digits(const ScanState& s, std::size_t slash);

// Consumes a run of terms from the sets; returns how many code points.
std::size_t run_of(const ScanState& s, std::size_t pos, std::size_t e, std::initializer_list<const TermSet*> sets);

// The longest term of the set at pos, spelled as the lexicon does or as typed.
Match term_at(const ScanState& s, const TermSet& set, PieceKind kind, bool lexicon_spelling, std::size_t pos,
              std::size_t e);

// pos opens its note, or follows the note's label right away.
bool opens_note(const ScanState& s, std::size_t pos, std::size_t b);

// The piece is the only one of its note.
bool whole_note(const std::vector<Piece>& out, std::size_t i);

}  // namespace corvane::domain::scan
