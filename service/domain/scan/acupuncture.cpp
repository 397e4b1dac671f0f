// Acupuncture: needling methods and times, acupoints with their sides, ear points.
#include "domain/scan/scanners.h"

#include <algorithm>

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

// Length of a side word (左, 右側, 雙) followed by an acupoint, and the point's name.
std::pair<std::size_t, std::u32string> point_at(const ScanState& s, std::size_t pos, std::size_t e) {
  // 打網球後: a point's name inside a word of other text is no point; a side, a needling or
  // moxibustion word may stand right before one (左委中, 針腎俞, 艾灸關元).
  if (pos > 0 && !is_separator(s.normal[pos - 1]) && is_ideograph(s.normal[pos - 1]) &&
      std::u32string_view(U"左右雙側針灸刺壓按揉貼加減去").find(s.normal[pos - 1]) == std::u32string_view::npos)
    return {0, {}};
  std::size_t p = pos;
  // R風池, L肩井: a side written as a letter right before the point.
  if (p + 1 < e && (s.normal[p] == U'r' || s.normal[p] == U'l') && (p == 0 || !is_ascii_letter(s.normal[p - 1])) &&
      is_ideograph(s.normal[p + 1]) && s.lx.acupoints.longest_at(s.norm(0, e), p + 1).length > 0) {
    const TermMatch m = s.lx.acupoints.longest_at(s.norm(0, e), p + 1);
    return {1 + m.length, s.orig(p, p + 1 + m.length)};
  }
  if (p < e && sides.find(s.normal[p]) != std::u32string_view::npos) {
    ++p;
    if (p < e && s.normal[p] == U'側') ++p;
  }
  TermMatch m = s.lx.acupoints.longest_at(s.norm(0, e), p);
  if (m.length == 0 && p != pos) {
    p = pos;
    m = s.lx.acupoints.longest_at(s.norm(0, e), p);
  }
  if (m.length == 0) return {0, {}};
  // The doctor's own spelling (太溪) is kept: a variant is the same point, not a correction.
  std::u32string name = s.orig(pos, p + m.length);
  std::size_t end = p + m.length;
  // 右肩前側痛, 太陽穴脹痛: a point's name used as the place of a complaint is no point.
  const std::size_t after = end < e && s.normal[end] == U'穴' ? end + 1 : end;
  // 牽正散: a point's name that opens a formula's is the formula's.
  if (end < e && std::u32string_view(U"湯散丸飲膏丹").find(s.normal[end]) != std::u32string_view::npos) return {0, {}};
  if (after < e && (s.normal[after] == U'側' || s.normal[after] == U'部' ||
                    s.lx.symptom_words.longest_at(s.norm(0, e), after).length > 0))
    return {0, {}};
  // 條口(lt), 落枕穴（右）: a side in brackets right after the name.
  if (end < e && (s.normal[end] == U'(' || s.normal[end] == U'（')) {
    const std::size_t close = s.norm(0, e).find_first_of(U")）", end);
    if (close != std::u32string_view::npos && is_side_note(s.lx, s.norm(end + 1, close))) {
      name += U"（" + s.orig(end + 1, close) + U"）";
      end = close + 1;
    }
  }
  return {end - pos, name};
}

// 20分鐘, 每次20分鐘, 共30min.
bool is_minutes(const ScanState& s, const Piece& p) {
  const std::u32string m = matching_form(p.text);
  std::size_t from = 0;
  for (std::u32string_view lead : {U"每次", U"共", U"約"})
    if (std::u32string_view(m).starts_with(lead)) from = lead.size();
  const Number n = read_number(m, from, m.size());
  return n.length > 0 && n.arabic &&
         s.lx.minute_units.longest_at(m, from + n.length).length == m.size() - from - n.length;
}

}  // namespace

Match acupuncture_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  const TermMatch m = s.lx.acupuncture_terms.longest_at(s.norm(0, e), pos);
  if (m.length == 0) return {};
  const std::size_t after = pos + m.length;
  // EA is a word of its own, never the letters inside one (head, release).
  if (is_ascii_letter(s.normal[pos]) && ((pos > 0 && is_ascii_letter(s.normal[pos - 1])) ||
                                         (after < s.normal.size() && is_ascii_letter(s.normal[after]))))
    return {};
  // 針:, 針：雙三陰交: opens the needling like a heading.
  if (m.length == 1 && pos == b && after < e && (s.normal[after] == U':' || s.normal[after] == U'：') &&
      (after + 1 == e || point_at(s, after + 1, e).first > 0))
    return {PieceKind::acu_method, 2, s.lx.acupuncture_methods[m.index]};
  // 針 alone is too common a character: it counts as a note of its own or before a point.
  if (m.length == 1 && !(pos == b && after == e) && point_at(s, after, e).first == 0) return {};
  const std::u32string method = is_ascii_letter(s.normal[pos])
                                    ? s.lx.acupuncture_methods[m.index] + U"（" + s.orig(pos, after) + U"）"
                                    : s.lx.acupuncture_methods[m.index];
  // 留針20分, 電針15分鐘, EA 20min: the method with its time, kept as typed.
  std::size_t number = after;
  while (number < e && s.normal[number] == U' ') ++number;
  const Number n = read_number(s.normal, number, e);
  if (n.length > 0 && n.arabic)
    if (const TermMatch unit = s.lx.minute_units.longest_at(s.norm(0, e), number + n.length); unit.length > 0)
      return {PieceKind::retention, number + n.length + unit.length - pos, method};
  return {PieceKind::acu_method, m.length, method};
}

Match ear_point_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  if (!s.ear_clause) return {};
  if (const TermMatch m = s.lx.ear_points.longest_at(s.norm(0, e), pos);
      m.length > 0 && (pos + m.length == e || s.lx.ear_points.longest_at(s.norm(0, e), pos + m.length).length > 0))
    return {PieceKind::point, m.length, s.orig(pos, pos + m.length)};
  return {};
}

Match acupoint_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  auto [length, name] = point_at(s, pos, e);
  if (length == 0) return {};
  return {PieceKind::point, length, std::move(name)};
}

namespace {

// The point's stretch of the notes takes in its side, so each word typed stays in one piece.
void widen(Piece& point, const Piece& side) {
  point.begin = std::min(point.begin, side.begin);
  point.end = std::max(point.end, side.end);
}

}  // namespace

void attach_to_points(ScanState& s) {
  auto side_at = [&](std::size_t i) {
    return s.out[i].kind == PieceKind::text && whole_note(s.out, i) && is_side_note(s.lx, matching_form(s.out[i].text));
  };
  // The doctor writes sides either before the points (lt 腎俞 lt 委中) or after them (後谿 rt
  // 風池 雙): the first side next to a point tells which, for the whole note.
  bool sides_first = false;
  for (std::size_t i = 0; i < s.out.size(); ++i)
    if (side_at(i) && ((i > 0 && s.out[i - 1].kind == PieceKind::point) ||
                       (i + 1 < s.out.size() && s.out[i + 1].kind == PieceKind::point))) {
      sides_first = i == 0 || s.out[i - 1].kind != PieceKind::point;
      break;
    }
  std::vector<Piece> kept;
  for (std::size_t i = 0; i < s.out.size(); ++i) {
    Piece& p = s.out[i];
    // R: 犢鼻/內膝眼, Acu L 肩髃 肩髎: a side with a colon, or between the needling's word and the
    // points, opens the list of points it applies to; it is written once, with the first.
    const std::u32string m = matching_form(p.text);
    const bool colon = m.size() > 1 && (m.back() == U':' || m.back() == U'：');
    const bool after_needling =
        !kept.empty() && (kept.back().kind == PieceKind::acu_method ||
                          (kept.back().kind == PieceKind::label && kept.back().value == U"針灸"));
    if (p.kind == PieceKind::text && whole_note(s.out, i) && (colon || after_needling) &&
        is_side_note(s.lx, std::u32string_view(m).substr(0, m.size() - (colon ? 1 : 0))) && i + 1 < s.out.size() &&
        s.out[i + 1].kind == PieceKind::point) {
      s.out[i + 1].value += U"（" + p.text.substr(0, p.text.size() - (colon ? 1 : 0)) + U"）";
      widen(s.out[i + 1], p);
      continue;
    }
    if (side_at(i)) {
      Piece* before = kept.empty() ? nullptr : &kept.back();
      Piece* after = i + 1 < s.out.size() ? &s.out[i + 1] : nullptr;
      if (before && (before->kind != PieceKind::point || before->token + 1 != p.token)) before = nullptr;
      if (after && (after->kind != PieceKind::point || after->token != p.token + 1)) after = nullptr;
      Piece* point = sides_first ? (after ? after : before) : (before ? before : after);
      if (point) {
        point->value += U"（" + p.text + U"）";
        widen(*point, p);
        continue;
      }
    }
    if (p.kind == PieceKind::text && whole_note(s.out, i) && !kept.empty() && kept.back().token + 1 == p.token &&
        (kept.back().kind == PieceKind::acu_method || kept.back().kind == PieceKind::point ||
         kept.back().kind == PieceKind::aux) &&
        is_minutes(s, p)) {
      p.kind = PieceKind::retention;
      p.value = U"留針";
      // 留罐 10min: a therapy's own time is one expression with it.
      if (kept.back().kind == PieceKind::aux) {
        kept.back().end = p.end;
        kept.back().text = s.orig(kept.back().begin, p.end);
        kept.back().value = kept.back().text;
        continue;
      }
      // EA 20min: the method's own time, one expression with it.
      if (kept.back().kind == PieceKind::acu_method) {
        p.value = kept.back().value;
        p.begin = kept.back().begin;
        p.text = s.orig(p.begin, p.end);
        p.token = kept.back().token;
        kept.pop_back();
      }
    }
    kept.push_back(std::move(p));
  }
  s.out = std::move(kept);
}

}  // namespace corvane::domain::scan
