// Readings: a measurement with its value (HbA1c 7.8, BP 150/95, 38.5度, ROM 外展90°).
#include "domain/scan/scanners.h"

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

// A number with the unit of a measurement that ends its note (12kg, 38.5度, 十四公斤半); its end,
// else 0. 度 after a Chinese numeral is a grade (二度扭傷), not degrees.
std::size_t measurement_end(const ScanState& s, std::size_t pos) {
  if (pos >= s.normal.size() || !(is_digit(s.normal[pos]) || is_chinese_numeral(s.normal[pos]))) return 0;
  const std::size_t end = token_end(s, pos);
  const Number n = read_number(s.normal, pos, end);
  if (n.length == 0 || !n.known) return 0;
  const std::size_t q = pos + n.length;
  const TermMatch unit = s.lx.measure_units.longest_at(s.normal, q);
  if (unit.length == 0 || (!n.arabic && s.normal[q] == U'度')) return 0;
  const std::size_t after = q + unit.length;
  return after == end || (after + 1 == end && !n.arabic && s.normal[after] == U'半') ? end : 0;
}

}  // namespace

std::size_t reading_end(const ScanState& s, std::size_t pos) {
  if (pos > 0 && !is_separator(s.normal[pos - 1])) return 0;
  // C50.911 is a diagnosis code, though C3 is a chemotherapy cycle.
  if (is_icd_code(s.norm(pos, token_end(s, pos)))) return 0;
  // 外展60度, 前屈 120°: a movement with its degrees.
  if (const TermMatch mv = s.lx.movements.longest_at(s.normal, pos); mv.length > 0) {
    std::size_t q = pos + mv.length;
    while (q < s.normal.size() && s.normal[q] == U' ') ++q;
    const std::size_t end = q < s.normal.size() && is_digit(s.normal[q]) ? token_end(s, q) : 0;
    if (end > 0 && has_any(s.norm(q, end), U"°度")) return end;
  }
  // 12kg, 38.5度, 37.8℃, 二十公斤: a measurement by its unit.
  if (const std::size_t end = measurement_end(s, pos); end > 0) return end;
  if (is_digit(s.normal[pos])) return 0;
  const TermMatch m = s.lx.readings.longest_at(s.normal, pos);
  std::size_t p = pos + m.length;
  if (m.length == 0) return 0;
  if (p < s.normal.size() && is_digit(s.normal[p])) return token_end(s, p);
  if (const std::size_t end = measurement_end(s, p); end > 0) return end;  // 體重十四公斤半
  if (p < s.normal.size() && !is_separator(s.normal[p]) && s.normal[p] != U':' && s.normal[p] != U'：' &&
      s.normal[p] != U'=')
    return 0;
  while (p < s.normal.size() &&
         (s.normal[p] == U' ' || s.normal[p] == U':' || s.normal[p] == U'：' || s.normal[p] == U'='))
    ++p;
  std::size_t end = 0;
  for (bool first = true; p < s.normal.size() && !is_separator(s.normal[p]); first = false) {
    if (s.lx.readings.longest_at(s.normal, p).length > 0 && !is_digit(s.normal[p])) break;  // the next reading's name
    const std::size_t e = token_end(s, p);
    const std::u32string_view t = s.norm(p, e);
    const bool value =
        has_digit(t) && (has_any(t, U"°度%") || (first && (is_digit(t[0]) || t[0] == U'<' || t[0] == U'>')));
    if (!value && !(first && has_any(t, U"期相"))) break;
    end = e;
    p = e;
    while (p < s.normal.size() && s.normal[p] == U' ') ++p;
  }
  return end;
}

}  // namespace corvane::domain::scan
