// Treatments besides needling and drugs: techniques (推拿, 理筋), auxiliary therapies (拔罐, 艾灸)
// and the regions they treat.
#include "domain/scan/scanners.h"

#include <algorithm>

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

// A region with the words that may follow it (腰部, 右膝關節).
std::size_t region_length(const ScanState& s, std::size_t pos, std::size_t e) {
  const TermMatch m = s.lx.regions.longest_at(s.norm(0, e), pos);
  if (m.length == 0) return 0;
  std::size_t p = pos + m.length;
  if (p < e && (s.normal[p] == U'部' || s.normal[p] == U'區')) ++p;
  // 肩胛區, 腰骶部: a region with the word that narrows it, up to the 區 or 部 that ends the note.
  else if (p < e && e - p <= 3 && (s.normal[e - 1] == U'部' || s.normal[e - 1] == U'區') &&
           std::all_of(s.normal.begin() + static_cast<std::ptrdiff_t>(p),
                       s.normal.begin() + static_cast<std::ptrdiff_t>(e), is_ideograph))
    p = e;
  else if (s.norm(p, e).starts_with(U"關節")) p += 2;
  // 左肩（lt shoulder）: the words as typed stay with the region.
  if (p < e && s.normal[p] == U'（' && s.normal[e - 1] == U'）') p = e;
  return p - pos;
}

}  // namespace

Match region_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  const std::size_t side = sides.find(s.normal[pos]) != std::u32string_view::npos && pos + 1 < e &&
                                   region_length(s, pos + 1, e) > 0 && region_length(s, pos, e) == 0
                               ? 1
                               : 0;
  const std::size_t len = side + region_length(s, pos + side, e);
  if (len == 0) return {};
  // 肩背, 左腰臀: a run of regions named together is one site, its side before it.
  std::size_t run = len;
  while (pos + run < e && region_length(s, pos + run, e) > 0) run += region_length(s, pos + run, e);
  const bool after_technique =
      !s.out.empty() &&
      (s.out.back().kind == PieceKind::technique || s.out.back().kind == PieceKind::region ||
       s.out.back().kind == PieceKind::aux || (s.out.back().kind == PieceKind::label && s.out.back().value == U"傷科"));
  if (after_technique && (s.out.back().end == pos || pos == b) && pos + run == e)
    return {PieceKind::region, run, s.orig(pos, pos + run)};
  // 右肩胛區 拔罐: a site written as a note of its own right before the therapy done on it.
  if (pos == b && pos + run == e) {
    std::size_t next = e;
    while (next < s.normal.size() && support::utf8::is_space(s.normal[next])) ++next;
    if (s.lx.techniques.longest_at(s.normal, next).length > 0 ||
        s.lx.aux_therapies.longest_at(s.normal, next).length > 0)
      return {PieceKind::region, run, s.orig(pos, pos + run)};
  }
  if (after_technique && s.out.back().end == pos) return {PieceKind::region, len, s.orig(pos, pos + len)};
  for (std::size_t p = pos + len; p < e;) {
    if (s.lx.techniques.longest_at(s.norm(0, e), p).length > 0) return {PieceKind::region, len, s.orig(pos, pos + len)};
    const std::size_t next = region_length(s, p, e);
    if (next == 0) return {};
    p += next;
  }
  return {};
}

Match aux_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  Match m = term_at(s, s.lx.aux_therapies, PieceKind::aux, true, pos, e);
  if (m.length == 0) return m;
  // 留罐10分, 艾灸15分鐘: the therapy with its time is one expression, as typed.
  const std::size_t after = pos + m.length;
  if (const Number n = read_number(s.normal, after, e); n.length > 0 && n.arabic)
    if (const TermMatch unit = s.lx.minute_units.longest_at(s.norm(0, e), after + n.length); unit.length > 0)
      m.length += n.length + unit.length;
  return m;
}

Match technique_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  // 護腕固定, 石膏固定: a note that holds a part still with something is a 傷科 fixation, whatever
  // holds it.
  constexpr std::size_t longest_fixation = 6;
  if (opens_note(s, pos, b) && e - pos <= longest_fixation && e - pos > 2 && s.norm(pos, e).ends_with(U"固定"))
    return {PieceKind::technique, e - pos, s.orig(pos, e)};
  return term_at(s, s.lx.techniques, PieceKind::technique, false, pos, e);
}

}  // namespace corvane::domain::scan
