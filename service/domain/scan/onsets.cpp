// Onsets and named durations in unrecognised text: 搬重物後, 一週前, 昨天.
#include "domain/scan/scanners.h"

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

// 月經延後: a 後 or 前 that ends a word of change says when in the cycle, not after what.
bool ends_in_a_change(const ScanState& s, std::u32string_view n) {
  for (std::size_t j = 0; j < n.size(); ++j)
    if (s.lx.course_words.longest_at(n, j).length == n.size() - j) return true;
  return false;
}

Piece classified(const ScanState& s, const Piece& whole, std::size_t from, std::size_t to) {
  Piece part = whole;
  part.text = whole.text.substr(from, to - from);
  part.value = part.text;
  part.begin = whole.begin + from;
  part.end = whole.begin + to;
  const std::u32string n = matching_form(part.text);
  const bool timed = s.lx.time_words.occurs_in(n);
  if (s.lx.onset_words.occurs_in(n) || ((n.ends_with(U"後") || n.ends_with(U"前")) && !ends_in_a_change(s, n))) {
    part.kind = PieceKind::onset;
    part.dated = timed;
  } else if (timed) {
    // 昨天 alone is how long; 昨天打籃球 says when and how it began.
    const TermMatch t = s.lx.time_words.longest_at(n, 0);
    part.kind = t.length == n.size() ? PieceKind::duration : PieceKind::onset;
    part.named = part.kind == PieceKind::duration;
    part.dated = !part.named;
  }
  return part;
}

}  // namespace

void classify_text(ScanState& s) {
  std::vector<Piece> result;
  for (Piece& piece : s.out) {
    if (piece.kind != PieceKind::text) {
      result.push_back(std::move(piece));
      continue;
    }
    std::size_t start = 0;
    const std::u32string n = matching_form(piece.text);
    for (std::size_t i = 0; i < n.size(); ++i) {
      std::size_t cut = 0;
      // 飯後加重, 運動後喘: a circumstance and the change or symptom it brings are one phrase;
      // a cause of onset (搬重物後) stands apart from the complaint after it, unless that symptom
      // alone ends the note (運動後喘: what the activity brings on).
      const std::size_t symptom = s.lx.symptom_words.longest_at(n, i + 1).length;
      const bool brings =
          s.lx.course_words.longest_at(n, i + 1).length > 0 ||
          (symptom > 0 && (!s.lx.onset_words.occurs_in(n.substr(start, i - start)) || i + 1 + symptom == n.size()));
      if (n[i] == U'後' && !brings) cut = i + 1;
      else if (const TermMatch m = s.lx.onset_words.longest_at(n, i); m.length > 0) {
        cut = i + m.length;
        if (cut < n.size() && n[cut] == U'後') ++cut;
        if (n[cut - 1] == U'後' && s.lx.symptom_words.longest_at(n, cut).length == n.size() - cut) cut = 0;
      }
      if (cut == 0 || cut >= n.size()) continue;
      result.push_back(classified(s, piece, start, cut));
      start = cut;
      i = cut - 1;
    }
    result.push_back(classified(s, piece, start, n.size()));
  }
  s.out = std::move(result);
}

}  // namespace corvane::domain::scan
