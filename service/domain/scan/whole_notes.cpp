// Notes that go to a section whole: an ICD code, no drug given, a history or allergy note, advice.
#include "domain/scan/scanners.h"

#include <algorithm>
#include <string>
#include <vector>

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

// 本次未開立藥物, 僅傷科處置, 無（僅針灸治療）: the whole note says no drug was given. 無 alone
// says so only with its reason in brackets; elsewhere it opens a symptom (無汗).
bool is_no_drug(const ScanState& s, std::u32string_view t) {
  if (t.starts_with(U"本次") && t.size() > 2 && is_no_drug(s, t.substr(2))) return true;
  const std::size_t n = s.lx.no_drug.longest_at(t, 0).length;
  if (n == 0) return false;
  if (n == t.size()) return n > 1;
  const std::u32string_view rest = t.substr(n);
  const bool bracketed =
      (rest.front() == U'(' && rest.back() == U')') || (rest.front() == U'（' && rest.back() == U'）');
  return bracketed && rest.size() > 2 && is_no_drug(s, rest.substr(1, rest.size() - 2));
}

// Advice by how it is written: 避免久坐, 經期保暖, 多喝溫水, 睡前勿進食, 3天後回診.
bool is_advice(const ScanState& s, std::u32string_view t) {
  auto any = [](const std::vector<std::u32string>& words, auto&& test) {
    return std::any_of(words.begin(), words.end(), test);
  };
  return any(s.lx.advice_prefixes, [&](const std::u32string& w) { return t.starts_with(w); }) ||
         any(s.lx.advice_suffixes, [&](const std::u32string& w) { return t.ends_with(w); }) ||
         any(s.lx.advice_contains, [&](const std::u32string& w) { return t.find(w) != std::u32string_view::npos; }) ||
         any(s.lx.advice_amounts, [&](const std::u32string& w) {
           return t.starts_with(w) && s.lx.advice_amount_objects.longest_at(t, w.size()).length > 0;
         });
}

std::string upper_ascii(std::u32string_view t) {
  std::string out = support::utf8::encode(t);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool is_icd_code(std::u32string_view t) {
  // A letter, two digits, then optionally a dot and up to four digits or letters (M54.5, S33.5XXA).
  if (t.size() < 3 || !is_ascii_letter(t[0]) || !is_digit(t[1]) || !is_digit(t[2])) return false;
  if (t.size() == 3) return true;
  if (t[3] != U'.' || t.size() < 5 || t.size() > 8) return false;
  for (std::size_t i = 4; i < t.size(); ++i)
    if (!is_digit(t[i]) && !is_ascii_letter(t[i])) return false;
  return true;
}

std::optional<std::pair<PieceKind, std::u32string>> whole_note_kind(const ScanState& s, std::size_t b, std::size_t e) {
  const std::u32string_view t = s.norm(b, e);
  if (is_icd_code(t)) return std::pair{PieceKind::diagnosis, support::utf8::decode(upper_ascii(s.orig(b, e)))};
  if (is_no_drug(s, t)) return std::pair{PieceKind::no_drug, s.orig(b, e)};
  std::size_t at = 0;
  if (const TermMatch m = s.lx.history_words.find(t, 0, &at); m.length > 0)
    return std::pair{PieceKind::history, support::utf8::decode(s.lx.history_sections[m.index])};
  if (is_advice(s, t)) return std::pair{PieceKind::advice, s.orig(b, e)};
  return std::nullopt;
}

std::size_t spaced_phrase_length(const ScanState& s, std::size_t pos) {
  for (const TermSet* set : {&s.lx.advice_phrases, &s.lx.no_drug, &s.lx.acupuncture_terms}) {
    const TermMatch m = set->longest_at(s.normal, pos);
    const std::size_t end = pos + m.length;
    const bool spaced = m.length > 0 && set->term(m.index).find(U' ') != std::u32string::npos;
    if (spaced && (end == s.normal.size() || is_separator(s.normal[end]))) return m.length;
  }
  return 0;
}

Match advice_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  if (!opens_note(s, pos, b)) return {};
  Match m = term_at(s, s.lx.advice_phrases, PieceKind::advice, false, pos, e);
  // 冰敷48hr, 熱敷20min: how long to keep it up, typed onto the advice, is part of it.
  const std::size_t at = pos + m.length;
  if (m.length == 0 || at == e || !is_digit(s.normal[at])) return m;
  const Match time = number_at(s, at, b, e);
  const bool ascii_measure =
      std::all_of(s.normal.begin() + static_cast<std::ptrdiff_t>(at), s.normal.begin() + static_cast<std::ptrdiff_t>(e),
                  [](char32_t c) { return is_digit(c) || is_ascii_letter(c); });
  if ((time.kind == PieceKind::duration && at + time.length == e) || ascii_measure) {
    m.length = e - pos;
    m.value = s.orig(pos, e);
  }
  return m;
}

}  // namespace corvane::domain::scan
