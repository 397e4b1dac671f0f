// Section labels: typed (辨證：, c/o, Dx), before tongue and pulse findings (T:, P:), and in prose (治以).
#include "domain/scan/scanners.h"

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

std::size_t note_label_end(const ScanState& s, std::size_t pos) {
  if (pos > 0 && !is_separator(s.normal[pos - 1])) return 0;
  const TermMatch m = s.lx.note_labels.longest_at(s.normal, pos);
  std::size_t end = pos + m.length;
  if (m.length == 0 ||
      (end < s.normal.size() && !is_separator(s.normal[end]) && s.normal[end] != U':' && s.normal[end] != U'：'))
    return 0;
  if (end < s.normal.size() && (s.normal[end] == U':' || s.normal[end] == U'：')) ++end;
  return end;
}

std::optional<PieceKind> chinese_finding_label(const ScanState& s, std::size_t pos) {
  if (pos + 1 >= s.normal.size() || (pos > 0 && !is_separator(s.normal[pos - 1])) || s.normal[pos + 1] != U':')
    return std::nullopt;
  if (s.normal[pos] != U't' && s.normal[pos] != U'p') return std::nullopt;
  std::size_t q = pos + 2;
  while (q < s.normal.size() && support::utf8::is_space(s.normal[q])) ++q;
  const std::size_t e = token_end(s, q);
  // T: 舌淡紅 苔薄, P: 脈細: findings that carry their own 舌 or 脈 are labelled as well.
  if (s.normal[pos] == U'p')
    return run_of(s, q, e, {&s.lx.pulse_terms}) > 0 || pulse_at(s, q, q, e).length > 0 ? std::optional(PieceKind::pulse)
                                                                                       : std::nullopt;
  return body_run(s, q, e) > 0 || run_of(s, q, e, {&s.lx.tongue_coating}) > 0 || tongue_at(s, q, q, e).length > 0
             ? std::optional(PieceKind::tongue_body)
             : std::nullopt;
}

Match label_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  const TermMatch m = s.lx.section_labels.longest_at(s.norm(0, e), pos);
  const std::size_t colon = pos + m.length;
  const std::u32string section = m.length > 0 ? support::utf8::decode(s.lx.label_sections[m.index]) : std::u32string();
  // An English label (Dx) is one without its colon too, when it is a note of its own.
  if (m.length > 1 && pos == b && colon == e && is_ascii_word(s.norm(pos, colon)))
    return {PieceKind::label, m.length, section};
  if (m.length == 0 || colon >= e || (s.normal[colon] != U':' && s.normal[colon] != U'：')) {
    // Prose names a section by a word before it: 證屬濕熱痺阻, 治以清熱利濕.
    const TermMatch prose = pos == b ? s.lx.prose_labels.longest_at(s.norm(0, e), pos) : TermMatch{};
    if (prose.length == 0 || pos + prose.length >= e) return {};
    return {PieceKind::label, prose.length, support::utf8::decode(s.lx.prose_label_sections[prose.index])};
  }
  return {PieceKind::label, m.length + 1, section};
}

bool prose_label_before(const ScanState& s, std::size_t pos, std::size_t token) {
  if (s.out.empty()) return false;
  const Piece& l = s.out.back();
  return l.kind == PieceKind::label && l.token == token && l.end == pos && !l.text.ends_with(U":") &&
         !l.text.ends_with(U"：") && !is_ascii_word(l.text);
}

}  // namespace corvane::domain::scan
