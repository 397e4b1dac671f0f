// Quantities: doses (6g, 1.5錢, 炮薑五分), the day's total (共10g/日), durations (3天, 一個多月) and
// onsets counted back (3天前).
#include "domain/scan/scanners.h"

#include <cmath>
#include <string>

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

std::u32string format_number(double value) {
  if (value == std::floor(value)) return support::utf8::decode(std::to_string(static_cast<long long>(value)));
  std::string text = std::to_string(value);
  while (text.back() == '0') text.pop_back();
  return support::utf8::decode(text);
}

}  // namespace

Match daily_total_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  std::size_t p = pos;
  for (std::u32string_view day : {U"每日", U"每天", U"一日", U"日"})
    if (s.norm(p, e).starts_with(day)) {
      p += day.size();
      break;
    }
  if (p >= e || s.normal[p] != U'共') return {};
  const Number n = read_number(s.normal, ++p, e);
  if (n.length == 0 || !n.known) return {};
  p += n.length;
  while (p < e && support::utf8::is_space(s.normal[p])) ++p;
  const TermMatch unit = s.lx.dose_units.longest_at(s.norm(0, e), p);
  if (unit.length == 0) return {};
  p += unit.length;
  if (p + 1 < e && (s.normal[p] == U'/' || s.normal[p] == U'／') &&
      (s.normal[p + 1] == U'日' || s.normal[p + 1] == U'天'))
    p += 2;
  return {PieceKind::daily_total, p - pos, s.orig(pos, p)};
}

Match number_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  std::size_t p = pos;
  if ((s.normal[p] == U'共' || s.normal[p] == U'各') && p + 1 < e) ++p;  // 共7日: the whole course; 各1g: each
  const bool times_sign = (s.normal[p] == U'x' || s.normal[p] == U'×') &&
                          (p == b || !is_ascii_letter(s.normal[p - 1])) && p + 1 < e &&
                          (is_digit(s.normal[p + 1]) || is_chinese_numeral(s.normal[p + 1]));
  if (times_sign) ++p;
  // Inside a longer number, a date or a reading (3/2, 158/96), or an ordinal (第3天): no dose or time.
  // A slash between notes (痠痛/1個月) is no part of a number. The upper end of a range the words
  // before kept as theirs (週期35-45天) is no time of its own either.
  const bool after_number_sign = p > 1 &&
                                 std::u32string_view(U"/-~－～").find(s.normal[p - 1]) != std::u32string_view::npos &&
                                 is_digit(s.normal[p - 2]);
  if (p > 0 && (is_digit(s.normal[p - 1]) || after_number_sign || s.normal[p - 1] == U'第' || s.normal[p - 1] == U'.'))
    return {};
  // 第一二天: a numeral inside a longer one is not a number of its own.
  if (p > b && is_chinese_numeral(s.normal[p - 1]) && is_chinese_numeral(s.normal[p])) return {};
  if (s.norm(0, p).ends_with(U"週期") || s.norm(0, p).ends_with(U"周期")) return {};
  const bool after_drug_piece = !s.out.empty() && s.out.back().kind == PieceKind::drug;
  // 防風錢半: after a drug, a unit with 半 and no number before it is one and a half of the unit.
  if (const TermMatch unit = s.lx.dose_units.longest_at(s.norm(0, e), p);
      after_drug_piece && !times_sign && unit.length > 0 && p + unit.length < e && s.normal[p + unit.length] == U'半')
    return {PieceKind::dose, p + unit.length + 1 - pos, s.orig(pos, p + unit.length + 1)};
  Number n = read_number(s.normal, p, e);
  if (n.length == 0) return {};
  std::size_t q = p + n.length;
  // 5-6小時, ２－３天: a range is one number; its unit comes after the second.
  if (n.arabic && q + 1 < e && std::u32string_view(U"-~－～").find(s.normal[q]) != std::u32string_view::npos &&
      is_digit(s.normal[q + 1])) {
    const Number upper = read_number(s.normal, q + 1, e);
    q += 1 + upper.length;
    n.known = false;
  }
  while (q < e && support::utf8::is_space(s.normal[q])) ++q;
  auto ascii_ends = [&](std::size_t at) { return at >= e || !is_ascii_letter(s.normal[at]); };
  if (!times_sign)
    if (const TermMatch unit = s.lx.dose_units.longest_at(s.norm(0, e), q); unit.length > 0) {
      const bool ascii = is_ascii_word(s.lx.dose_units.term(unit.index));
      // 一錢半, 二錢半: the half after the unit belongs to the dose.
      const std::size_t end = q + unit.length + (q + unit.length < e && s.normal[q + unit.length] == U'半' ? 1 : 0);
      if (!ascii || (n.arabic && ascii_ends(q + unit.length))) return {PieceKind::dose, end - pos, s.orig(pos, end)};
    }
  // 炮薑五分, 黃耆一兩: after a drug, 分 in Chinese numerals is a tenth of a 錢, not minutes, and 兩
  // is ten 錢 (with its half, 一兩半), not two.
  if (!times_sign && !n.arabic && n.known && after_drug_piece && q < e &&
      (s.normal[q] == U'分' || s.normal[q] == U'兩')) {
    const std::size_t end = q + 1 + (q + 1 < e && s.normal[q] == U'兩' && s.normal[q + 1] == U'半' ? 1 : 0);
    return {PieceKind::dose, end - pos, s.orig(pos, end)};
  }
  // 歸脾湯5, 丹參 1: a bare number right after a drug is its dose in grams.
  const bool after_drug = !s.out.empty() && s.out.back().kind == PieceKind::drug &&
                          (s.out.back().end == pos || (pos == b && p + n.length == e));
  if (after_drug && !times_sign && n.arabic && p + n.length == q && (q == e || !is_ascii_letter(s.normal[q])) &&
      s.lx.time_unit_terms.longest_at(s.norm(0, e), q).length == 0)
    return {PieceKind::dose, n.length, s.orig(pos, pos + n.length) + U"g"};
  // 3個月, 一個多月, 十餘年: the words between the number and the unit are kept with the unit.
  const std::size_t number_end = q;
  TermMatch unit = s.lx.time_unit_terms.longest_at(s.norm(0, e), q);
  while (unit.length == 0 && q < e &&
         (s.normal[q] == U'個' || s.normal[q] == U'多' || s.normal[q] == U'餘' || s.normal[q] == U'半'))
    unit = s.lx.time_unit_terms.longest_at(s.norm(0, e), ++q);
  if (unit.length == 0) return {};
  if (q + unit.length < e && s.normal[q + unit.length] == U'期') return {};  // 3 週期: a count of cycles
  const TimeUnit& u = s.lx.time_units[unit.index];
  if (u.ascii && !(n.arabic && ascii_ends(q + unit.length))) return {};
  // 36.9 day 6: an English unit with its own number after it counts that number (the sixth day).
  if (const std::size_t after = q + unit.length;
      u.ascii && after + 1 < s.normal.size() && s.normal[after] == U' ' && is_digit(s.normal[after + 1]))
    return {};
  std::size_t end = q + unit.length;
  while (end < e && (s.normal[end] == U'餘' || s.normal[end] == U'半')) ++end;
  if (end + 1 == e && s.normal[end] == U'多') ++end;  // 一年多: more than a year
  // 3-4天一次, 35-50天一行: how often, not how long.
  for (const std::u32string_view once : {U"一次", U"1次", U"一行", U"一回"})
    if (s.norm(end, e).starts_with(once)) return {};
  // 3天前, 工作3小時後: when it began, not how long it has lasted.
  if (end < e && (s.normal[end] == U'前' || s.normal[end] == U'後'))
    return {PieceKind::onset, end + 1 - pos, s.orig(pos, end + 1), -1, true};
  Match m{PieceKind::duration, end - pos, s.orig(pos, end)};
  const bool exact = n.known && q == number_end && end == q + unit.length;  // nothing vague between
  if (exact && n.arabic) m.value = format_number(n.value) + U" " + s.lx.time_units[unit.index].display;
  const double days = n.value * u.days;
  if (exact && u.days > 0 && days == std::floor(days)) m.days = static_cast<int>(days);
  return m;
}

}  // namespace corvane::domain::scan
