// Connecting words (及, 另加, 約) and what they join.
#include "domain/scan/scanners.h"

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

// True only when the longest connective starting at a ends exactly at b, so a longer or shorter
// lexicon match does not count.
bool connective_at(const ScanState& s, std::size_t a, std::size_t b) {
  return s.lx.connectives.longest_at(s.normal, a).length == b - a;
}

bool is_connective(const ScanState& s, const Piece& p) {
  return p.kind == PieceKind::text && connective_at(s, p.begin, p.end);
}

// Each connective joins the piece after it, unless it ends the list, the next piece is more than
// one token on, or a semicolon, full stop or newline comes between them.
void join_connectives(ScanState& s) {
  std::vector<Piece> kept;
  for (std::size_t i = 0; i < s.out.size(); ++i) {
    Piece& p = s.out[i];
    if (!is_connective(s, p) || i + 1 == s.out.size() || s.out[i + 1].token > p.token + 1 ||
        s.norm(p.end, s.out[i + 1].begin).find_first_of(U";；。\n") != std::u32string_view::npos) {
      kept.push_back(std::move(p));
      continue;
    }
    Piece& next = s.out[i + 1];
    const bool listed = !kept.empty() && kept.back().kind == next.kind &&
                        (next.kind == PieceKind::point || next.kind == PieceKind::technique ||
                         next.kind == PieceKind::region || next.kind == PieceKind::aux || next.kind == PieceKind::drug);
    // Two items of the same listed kind either side of the connective stay separate items, and the
    // connective itself is dropped.
    if (listed) continue;
    const std::u32string between = s.orig(p.end, next.begin);
    // Only the connective is skipped, so the widened next piece is kept when the loop reaches it.
    next.text = p.text + between + next.text;
    // For other kinds the value stays as it was while the text and start widen.
    if (next.kind == PieceKind::drug || next.kind == PieceKind::advice || next.kind == PieceKind::text ||
        next.kind == PieceKind::onset)
      next.value = p.text + between + next.value;
    next.begin = p.begin;
  }
  s.out = std::move(kept);
}

}  // namespace corvane::domain::scan
