// Diagnosis: Western disease names, patterns (氣滯血瘀) and treatment principles (活血化瘀).
#include "domain/scan/scanners.h"

#include <algorithm>

#include "domain/term_structure.h"

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

// Longest disease name read as fused to the pattern before it (腰膝痠軟無力 is 6).
constexpr std::size_t max_fused_disease = 6;

}  // namespace

bool fused_disease(const ScanState& s, std::size_t a, std::size_t b) {
  return s.out.back().kind == PieceKind::pattern && b - a <= max_fused_disease &&
         s.lx.symptom_words.occurs_in(s.norm(a, b));
}

Match disease_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  return term_at(s, s.lx.diagnoses, PieceKind::diagnosis, false, pos, e);
}

Match pattern_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  return term_at(s, s.lx.patterns, PieceKind::pattern, false, pos, e);
}

Match principle_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  return term_at(s, s.lx.principles, PieceKind::principle, false, pos, e);
}

Match built_principle_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  const std::size_t length = built_principle_length(s.lx, s.normal, pos, e);
  if (length == 0) return {};
  return {PieceKind::principle, length, s.orig(pos, pos + length)};
}

Match built_pattern_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  if (!opens_note(s, pos, b)) return {};
  const std::size_t length = built_pattern_length(s.lx, s.normal, pos, e);
  if (length == 0) return {};
  return {PieceKind::pattern, length, s.orig(pos, pos + length)};
}

void mark_method_pairs(ScanState& s) {
  for (std::size_t i = 0; i < s.out.size(); ++i) {
    const bool beside_principle =
        (i > 0 && s.out[i - 1].kind == PieceKind::principle && s.out[i - 1].token + 1 == s.out[i].token) ||
        (i + 1 < s.out.size() && s.out[i + 1].kind == PieceKind::principle && s.out[i].token + 1 == s.out[i + 1].token);
    if (s.out[i].kind != PieceKind::text || !whole_note(s.out, i)) continue;
    const std::u32string m = matching_form(s.out[i].text);
    // 腎陽虛 溫腎助孕: right after the pattern, four characters led by a method pair are how it is
    // treated, even when the second pair is not one the lexicon builds.
    const bool after_pattern =
        i > 0 && s.out[i - 1].kind == PieceKind::pattern && s.out[i - 1].token + 1 == s.out[i].token;
    const bool led_by_pair = after_pattern && m.size() == 4 && std::all_of(m.begin(), m.end(), is_ideograph) &&
                             is_method_pair(s.lx, m.substr(0, 2));
    // 腎虛 補腎 六味地黃丸: a lone pair between the pattern and the prescription can only be how
    // the pattern is treated. An item the lexicon lacks is known by its dose (肺熱 清肺 瀉白散 4g).
    const bool before_drug =
        i + 1 < s.out.size() && s.out[i].token + 1 == s.out[i + 1].token &&
        (s.out[i + 1].kind == PieceKind::drug || (i + 2 < s.out.size() && s.out[i + 2].kind == PieceKind::dose));
    const bool pair = is_method_pair(s.lx, m);
    if ((beside_principle && pair) || led_by_pair || (after_pattern && before_drug && pair))
      s.out[i].kind = PieceKind::principle;
  }
}

}  // namespace corvane::domain::scan
