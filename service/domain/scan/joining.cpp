// How a new piece joins the one before it: a finding with the few characters that finish or
// qualify it, a therapy with its place, a prose label with what it names.
#include "domain/scan/scanners.h"

#include <algorithm>

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

bool attaches_after(PieceKind k) {
  switch (k) {
    case PieceKind::tongue_body:
    case PieceKind::tongue_coating:
    case PieceKind::pulse:
    case PieceKind::pattern:
    case PieceKind::principle:
    case PieceKind::point:
    case PieceKind::technique:
    case PieceKind::advice:
    case PieceKind::aux:
      return true;
    default:
      return false;
  }
}

bool attaches_before(PieceKind k) {
  return k == PieceKind::drug || k == PieceKind::pattern || k == PieceKind::principle || k == PieceKind::aux;
}

// 彈性繃帶包紮: what a technique is done with, written onto it, is one expression with it.
bool names_what_technique_uses(const ScanState& s, PieceKind k, std::u32string_view before) {
  return k == PieceKind::technique && before.size() >= 2 &&
         std::all_of(before.begin(), before.end(), [](char32_t c) { return is_ideograph(c); }) &&
         !s.lx.symptom_words.occurs_in(matching_form(before));
}

// 有瘀點, 偏弦: a character that only qualifies the finding after it; 加左手三里: a point added or
// taken out this visit.
bool qualifies_finding(PieceKind k, std::u32string_view before) {
  if (before.size() != 1) return false;
  if (k == PieceKind::point) return std::u32string_view(U"加減去").find(before[0]) != std::u32string_view::npos;
  return (k == PieceKind::tongue_body || k == PieceKind::tongue_coating || k == PieceKind::pulse) &&
         std::u32string_view(U"有無見略稍偏微較").find(before[0]) != std::u32string_view::npos;
}

bool punctuation_only(std::u32string_view text) {
  for (char32_t c : text)
    if (support::utf8::is_space(c) ||
        std::u32string_view(U":：,，、;；.。/／+＋-|").find(c) == std::u32string_view::npos)
      return false;
  return true;
}

}  // namespace

void push_text(ScanState& s, std::size_t a, std::size_t b, std::size_t token) {
  // （香砂六君子湯 4g、砂仁 0.5g）: spaces inside brackets only part the words there.
  if (s.norm(a, b).find_first_not_of(U" \u3000") == std::u32string_view::npos) return;
  if (prose_label_before(s, a, token)) {
    a = s.out.back().begin;
    s.out.pop_back();
  }
  // 左感覺區上2/5: a part of the point counted out right after it is where on it.
  const bool part_of_point = !s.out.empty() && s.out.back().kind == PieceKind::point && has_digit(s.norm(a, b));
  if (!s.out.empty() && s.out.back().token == token && s.out.back().end == a && attaches_after(s.out.back().kind) &&
      !connective_at(s, a, b) && (b - a <= 2 || fused_disease(s, a, b) || part_of_point)) {
    s.out.back().text += s.orig(a, b);
    s.out.back().value += s.orig(a, b);
    s.out.back().end = b;
    return;
  }
  // 耳穴: a colon or a stray mark left after a piece is that piece's, never an item of its own.
  if (!s.out.empty() && s.out.back().end == a && punctuation_only(s.norm(a, b))) {
    s.out.back().text += s.orig(a, b);
    s.out.back().end = b;
    return;
  }
  s.out.push_back({PieceKind::text, s.orig(a, b), s.orig(a, b), -1, false, false, token, a, b});
}

void push_piece(ScanState& s, const Match& m, std::size_t pos, std::size_t token) {
  // 舌：紅 苔薄黃, 脈：浮數: after their label, findings need no 舌 or 脈 of their own.
  if (m.kind == PieceKind::label && (m.value == U"舌診" || m.value == U"脈診"))
    s.finding_mode = m.value == U"脈診" ? PieceKind::pulse : PieceKind::tongue_body;
  // 艾灸關元, 左肩拔罐: a therapy written onto its place is one expression.
  if (!s.out.empty() && s.out.back().token == token && s.out.back().end == pos &&
      ((s.out.back().kind == PieceKind::aux && m.kind == PieceKind::point) ||
       (m.kind == PieceKind::aux && s.out.back().kind == PieceKind::region))) {
    s.out.back().kind = PieceKind::aux;
    s.out.back().text += s.orig(pos, pos + m.length);
    s.out.back().end = pos + m.length;
    return;
  }
  // 貼2小時 after the points: a lone word glued to a time is how long that treatment lasts, one
  // expression with it.
  if (m.kind == PieceKind::duration && !s.out.empty() && s.out.back().kind == PieceKind::text &&
      s.out.back().token == token && s.out.back().end == pos && s.out.back().text.size() == 1 &&
      is_ideograph(s.out.back().text[0]) && !is_chinese_numeral(s.out.back().text[0]) &&
      std::any_of(s.out.begin(), s.out.end(), [](const Piece& q) {
        return q.kind == PieceKind::point || q.kind == PieceKind::aux || q.kind == PieceKind::material ||
               q.kind == PieceKind::technique;
      })) {
    s.out.back().text += s.orig(pos, pos + m.length);
    s.out.back().value = s.out.back().text;
    s.out.back().end = pos + m.length;
    return;
  }
  Piece p{m.kind, s.orig(pos, pos + m.length), m.value, m.days, m.dated, false, token, pos, pos + m.length};
  // 傷科 L 頸肩: a side written apart right before a region is that region's.
  if (m.kind == PieceKind::region && !s.out.empty() && s.out.back().kind == PieceKind::text &&
      is_side_note(s.lx, matching_form(s.out.back().text)) &&
      s.norm(s.out.back().end, pos).find_first_not_of(U' ') == std::u32string_view::npos) {
    p.begin = s.out.back().begin;
    p.text = s.orig(p.begin, p.end);
    p.value = p.text;
    s.out.pop_back();
  }
  if (prose_label_before(s, pos, token)) {
    p.text = s.out.back().text + p.text;
    p.value = s.out.back().text + p.value;
    p.begin = s.out.back().begin;
    s.out.pop_back();
  }
  if (!s.out.empty() && s.out.back().kind == PieceKind::text && s.out.back().token == token &&
      s.out.back().end == pos && !is_connective(s, s.out.back()) &&
      ((attaches_before(m.kind) && s.out.back().text.size() <= 2) || qualifies_finding(m.kind, s.out.back().text) ||
       names_what_technique_uses(s, m.kind, s.out.back().text))) {
    p.text = s.out.back().text + p.text;
    p.value = s.out.back().text + p.value;
    p.begin = s.out.back().begin;
    s.out.pop_back();
  }
  s.out.push_back(std::move(p));
}

}  // namespace corvane::domain::scan
