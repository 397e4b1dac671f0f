#pragma once
// English tongue and pulse shorthand (tongue pale red thin white, P: wiry rapid) read from a run
// of words, so the drafter places it under 舌診 and 脈診 in the words the doctor typed.
#include <cstddef>
#include <string_view>
#include <vector>

#include "domain/lexicon.h"
#include "domain/notes_scanner.h"

namespace corvane::domain {

struct EnglishFinding {
  PieceKind kind = PieceKind::text;  // TongueBody, TongueCoating, Pulse, or Label for T: and P:
  std::size_t begin = 0, end = 0;    // code-point offsets in the text
};

// The findings written from `pos` on, in order, each a whole group of words; empty when the
// words at `pos` are not a finding. `text` is in matching form.
std::vector<EnglishFinding> english_findings_at(const Lexicon& lx, std::u32string_view text, std::size_t pos);

}  // namespace corvane::domain
