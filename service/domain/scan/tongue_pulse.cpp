// Tongue and pulse findings: 舌淡紅, 苔薄白, 淡紅舌, 脈弦細, 左弦, 指紋淡紅.
#include "domain/scan/scanners.h"

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

std::size_t body_run(const ScanState& s, std::size_t pos, std::size_t e) {
  std::size_t p = pos, last = pos;
  for (;;) {
    const std::size_t body = run_of(s, p, e, {&s.lx.tongue_body, &s.lx.tongue_shape});
    if (body > 0) {
      p += body;
      last = p;
      continue;
    }
    const std::size_t qualifier = s.lx.tongue_qualifiers.longest_at(s.norm(0, e), p).length;
    if (qualifier == 0) return last - pos;
    p += qualifier;
  }
}

Match tongue_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  const auto coating = {&s.lx.tongue_coating};
  auto make = [&](PieceKind k, std::size_t len) { return Match{k, len, s.orig(pos, pos + len)}; };
  if (s.normal[pos] == U'舌') {
    std::size_t p = pos + 1;
    if (p < e && s.normal[p] == U'質') ++p;
    if (p < e && s.normal[p] == U'苔') {
      const std::size_t n = run_of(s, p + 1, e, coating);
      return n > 0 ? make(PieceKind::tongue_coating, p + 1 + n - pos) : Match{};
    }
    const std::size_t n = body_run(s, p, e);
    return n > 0 ? make(PieceKind::tongue_body, p + n - pos) : Match{};
  }
  if (s.normal[pos] == U'苔') {
    const std::size_t n = run_of(s, pos + 1, e, coating);
    return n > 0 ? make(PieceKind::tongue_coating, 1 + n) : Match{};
  }
  if (const TermMatch m = s.lx.tongue_coating_alone.longest_at(s.norm(0, e), pos); m.length > 0)
    return make(PieceKind::tongue_coating, m.length);
  // Written the other way round: 淡紅舌, 薄白苔.
  if (const std::size_t n = body_run(s, pos, e); n > 0 && pos + n < e && s.normal[pos + n] == U'舌')
    return make(PieceKind::tongue_body, n + 1);
  if (const std::size_t n = run_of(s, pos, e, coating); n > 0 && pos + n < e && s.normal[pos + n] == U'苔')
    return make(PieceKind::tongue_coating, n + 1);
  if (const TermMatch m = s.lx.tongue_shape.longest_at(s.norm(0, e), pos); m.length > 0)
    return make(PieceKind::tongue_body, m.length);
  return {};
}

Match pulse_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  const auto terms = {&s.lx.pulse_terms};
  // A young child's finger veins (指紋淡紅, 指紋紫滯) stand where an adult's pulse would.
  if (s.norm(pos, e).starts_with(U"指紋")) {
    const std::size_t n = run_of(s, pos + 2, e, {&s.lx.tongue_body, &s.lx.pulse_terms, &s.lx.vein_terms});
    return n > 0 ? Match{PieceKind::pulse, 2 + n, s.orig(pos, pos + 2 + n)} : Match{};
  }
  std::size_t p = pos;
  if (sides.find(s.normal[p]) != std::u32string_view::npos && p + 1 < e && s.normal[p + 1] == U'脈') ++p;
  if (s.normal[p] == U'脈') {
    std::size_t q = p + 1;
    if (q < e && s.normal[q] == U'象') ++q;
    const std::size_t n = run_of(s, q, e, terms);
    if (n == 0) return {};
    return {PieceKind::pulse, q + n - pos, s.orig(pos, q + n)};
  }
  // A note that is only pulse terms after a side or a position: 左弦, 右滑, 尺弱 (not 左大腿).
  if (pos == b && std::u32string_view(U"左右寸關尺").find(s.normal[pos]) != std::u32string_view::npos && pos + 1 < e &&
      pos + 1 + run_of(s, pos + 1, e, terms) == e)
    return {PieceKind::pulse, e - pos, s.orig(pos, e)};
  if (const TermMatch m = s.lx.pulse_combos.longest_at(s.norm(0, e), pos); m.length > 0) {
    const std::size_t len = m.length + run_of(s, pos + m.length, e, terms);
    std::u32string value = U"脈";
    value += s.orig(pos, pos + len);
    return {PieceKind::pulse, len, std::move(value)};
  }
  return {};
}

Match finding_in_mode(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  // Written the way a record writes them (脈弦, 舌淡, 苔薄白), so the finding reads as one anywhere.
  auto written = [&](PieceKind kind, std::u32string_view lead, std::size_t n) {
    std::u32string value(lead);
    value += s.orig(pos, pos + n);
    return Match{kind, n, std::move(value)};
  };
  if (s.finding_mode == PieceKind::pulse)
    if (const std::size_t n = run_of(s, pos, e, {&s.lx.pulse_terms}); n > 0) return written(PieceKind::pulse, U"脈", n);
  if (s.finding_mode == PieceKind::tongue_body) {
    if (const std::size_t n = body_run(s, pos, e); n > 0) return written(PieceKind::tongue_body, U"舌", n);
    // 少苔 is a coating written whole; its 少 is no coating colour of a 苔 to come.
    if (const TermMatch alone = s.lx.tongue_coating_alone.longest_at(s.norm(0, e), pos); alone.length > 0)
      return {PieceKind::tongue_coating, alone.length, s.orig(pos, pos + alone.length)};
    if (const std::size_t n = run_of(s, pos, e, {&s.lx.tongue_coating}); n > 0)
      return written(PieceKind::tongue_coating, U"苔", n);
  }
  return {};
}

}  // namespace corvane::domain::scan
