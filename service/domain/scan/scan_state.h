#pragma once
// What every scanner of the notes reads and adds to, and the two shapes a scanner takes: one that
// looks at a position of a note, and a pass over all the pieces once the notes are read.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "domain/lexicon.h"
#include "domain/notes_scanner.h"

namespace corvane::domain::scan {

struct ScanState {
  const Lexicon& lx;
  std::u32string original;                   // the notes as typed
  std::u32string normal;                     // their matching form, the same length, so offsets hold for both
  std::vector<Piece> out;                    // the pieces found so far
  bool ear_clause = false;                   // the notes are listing ear points
  PieceKind finding_mode = PieceKind::text;  // after T: or P:, the findings they label

  std::u32string_view norm(std::size_t b, std::size_t e) const { return std::u32string_view(normal).substr(b, e - b); }
  std::u32string orig(std::size_t b, std::size_t e) const { return original.substr(b, e - b); }
};

// What a scanner found: its kind, how many code points, and its value. Length 0: nothing.
struct Match {
  PieceKind kind = PieceKind::text;
  std::size_t length = 0;
  std::u32string value;
  int days = -1;
  bool dated = false;
};

// Looks at pos, inside the note that runs over [b, e), for one kind of finding.
using Scanner = Match (*)(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e);
// Reworks the pieces once the whole notes are read.
using Pass = void (*)(ScanState& s);

}  // namespace corvane::domain::scan
