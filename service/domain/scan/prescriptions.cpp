// Prescriptions: formulas, herbs, how often to take them, a previous prescription carried
// forward, what a procedure applies, and the Western drugs the patient already takes.
#include "domain/scan/scanners.h"

#include <algorithm>

#include "domain/scan/scan_text.h"

namespace corvane::domain::scan {

namespace {

bool is_ascii_word_or_number(std::u32string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char32_t c) { return is_ascii_letter(c) || is_digit(c); });
}

// 飯後加重: a timing word that runs on into other words is when a symptom happens, not when
// to take the medicine (飯後服, 飯後3g and 飯後 睡前 are).
bool glued_to_words(const ScanState& s, std::size_t at, std::size_t e) {
  const bool ideograph = at < e && is_ideograph(s.normal[at]);
  if (!ideograph || std::u32string_view(U"服用吃各").find(s.normal[at]) != std::u32string_view::npos) return false;
  return s.lx.frequency_terms.longest_at(s.norm(0, e), at).length == 0 &&
         counted_frequency_at(s, at, at, e).length == 0;
}

bool western_dose_at_end(const ScanState& s, std::u32string_view t) {
  for (std::size_t at = 1; at < t.size(); ++at)
    if (is_digit(t[at - 1]) || (t[at - 1] == U' ' && at > 1 && is_digit(t[at - 2])))
      if (const TermMatch u = s.lx.western_dose_units.longest_at(t, at); u.length > 0 && at + u.length == t.size())
        return true;
  return false;
}

}  // namespace

void mark_materials(ScanState& s) {
  for (std::size_t i = 0; i < s.out.size(); ++i) {
    if (s.out[i].kind != PieceKind::drug) continue;
    std::size_t first = i, last = i;
    if (i + 1 < s.out.size() && s.out[i + 1].kind == PieceKind::text && s.out[i + 1].token <= s.out[i].token + 1 &&
        s.lx.materials_after.longest_at(matching_form(s.out[i + 1].text), 0).length > 0)
      last = i + 1;
    // 外敷如意金黃散, 外敷 大黃: the word of application right before the name, with nothing but
    // a space between (冰敷; 復元活血湯 is advice, then a prescription).
    if (i > 0 && (s.out[i - 1].kind == PieceKind::text || s.out[i - 1].kind == PieceKind::aux) &&
        s.norm(s.out[i - 1].end, s.out[i].begin).find_first_not_of(U' ') == std::u32string_view::npos) {
      const std::u32string before = matching_form(s.out[i - 1].text);
      const bool same_note = s.out[i - 1].token == s.out[i].token;
      for (std::size_t at = 0; at < before.size(); ++at)
        if (const TermMatch w = s.lx.materials_before.longest_at(before, at);
            w.length > 0 && at + w.length == before.size() && (same_note || at == 0))
          first = i - 1;
    }
    // 外敷 黃柏 大黃, 穴位敷貼 大椎 白芥子 細辛: an herb with no dose of its own, among what a procedure
    // applies, is one more of its materials.
    const bool dosed = i + 1 < s.out.size() && s.out[i + 1].kind == PieceKind::dose;
    auto spaced = [&](std::size_t a) {
      return s.norm(s.out[a].end, s.out[a + 1].begin).find_first_not_of(U' ') == std::u32string_view::npos;
    };
    if (first == last && !dosed) {
      std::size_t j = i;
      while (j > 0 && s.out[j - 1].kind == PieceKind::text && spaced(j - 1)) --j;
      if (j > 0 && spaced(j - 1) &&
          (s.out[j - 1].kind == PieceKind::material || s.out[j - 1].kind == PieceKind::point ||
           s.out[j - 1].kind == PieceKind::aux)) {
        if (j == i && s.out[i - 1].kind == PieceKind::material) {  // one run of materials, as typed
          Piece& run = s.out[i - 1];
          run.end = s.out[i].end;
          run.text = s.orig(run.begin, run.end);
          run.value = run.text;
          s.out.erase(s.out.begin() + static_cast<std::ptrdiff_t>(i));
          --i;
        } else {
          s.out[i].kind = PieceKind::material;
          s.out[i].value = s.out[i].text;
        }
        continue;
      }
    }
    if (first == last) continue;
    // 含漱 金銀花水: a character glued to the material's name is part of it.
    if (last + 1 < s.out.size() && s.out[last + 1].kind == PieceKind::text &&
        s.out[last + 1].begin == s.out[last].end && s.out[last + 1].token == s.out[last].token &&
        s.out[last + 1].text.size() == 1)
      ++last;
    Piece& p = s.out[first];
    p.kind = PieceKind::material;
    p.end = s.out[last].end;
    p.text = s.orig(p.begin, p.end);
    p.value = p.text;
    s.out.erase(s.out.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                s.out.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    i = first;
  }
}

void mark_own_medicines(ScanState& s) {
  for (std::size_t i = 0; i < s.out.size(); ++i) {
    const bool own = s.out[i].kind == PieceKind::history && western_dose_at_end(s, matching_form(s.out[i].text));
    if ((s.out[i].kind != PieceKind::text && !own) || !western_dose_at_end(s, matching_form(s.out[i].text))) continue;
    std::size_t first = i, last = i;
    const std::u32string m = matching_form(s.out[i].text);
    // on Flixotide 50mcg 1 puff bid: how much of it at a time, in the doctor's English, comes
    // before its frequency.
    std::size_t amount = last;
    while (amount + 1 < s.out.size() && amount < last + 2 && s.out[amount + 1].kind == PieceKind::text &&
           s.out[amount + 1].token <= s.out[amount].token + 1 && is_ascii_word_or_number(s.out[amount + 1].text))
      ++amount;
    if (amount + 1 < s.out.size() && s.out[amount + 1].kind == PieceKind::frequency &&
        s.out[amount + 1].token <= s.out[amount].token + 1)
      last = amount;
    if (own && last == i &&
        !(last + 1 < s.out.size() && s.out[last + 1].kind == PieceKind::frequency &&
          s.out[last + 1].token <= s.out[last].token + 1))
      continue;
    if (!own && is_digit(m[0]) && i > 0 && s.out[i - 1].kind == PieceKind::text &&
        s.out[i - 1].token + 1 == s.out[i].token)
      first = i - 1;
    // 服 Madopar 125mg, 皮膚科開 acyclovir: the word of taking it opens the same line.
    if (!own && first > 0 && s.out[first - 1].kind == PieceKind::text &&
        s.out[first - 1].token + 1 >= s.out[first].token) {
      const std::u32string before = matching_form(s.out[first - 1].text);
      bool taking = false;
      for (std::size_t at = 0; at < before.size() && before.size() <= 5; ++at)
        if (const TermMatch w = s.lx.taking_words.longest_at(before, at);
            w.length > 0 && at + w.length == before.size())
          taking = true;
      if (taking) --first;
    }
    while (last + 1 < s.out.size() && s.out[last + 1].kind == PieceKind::frequency &&
           s.out[last + 1].token <= s.out[last].token + 1)
      ++last;
    Piece& p = s.out[first];
    p.kind = PieceKind::history;
    p.end = s.out[last].end;
    p.text = s.orig(p.begin, p.end);
    p.value = U"過去病史";
    s.out.erase(s.out.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                s.out.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    i = first;
  }
}

Match formula_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  return term_at(s, s.lx.formulas, PieceKind::drug, true, pos, e);
}

Match herb_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  return term_at(s, s.lx.herbs, PieceKind::drug, true, pos, e);
}

Match carry_forward_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  return term_at(s, s.lx.carry_forward, PieceKind::carry_forward, false, pos, e);
}

Match frequency_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  const TermMatch m = s.lx.frequency_terms.longest_at(s.norm(0, e), pos);
  if (m.length == 0) return {};
  const std::u32string& t = s.lx.frequency_terms.term(m.index);
  const bool whole_word = !is_ascii_word(t) || ((pos == b || !is_ascii_letter(s.normal[pos - 1])) &&
                                                (pos + m.length == e || !is_ascii_letter(s.normal[pos + m.length])));
  // 飯後服: the word for taking it goes with the timing.
  const std::size_t taken = pos + m.length < e && s.normal[pos + m.length] == U'服' ? 1 : 0;
  if (!whole_word || glued_to_words(s, pos + m.length, e)) return {};
  return {PieceKind::frequency, m.length + taken, support::utf8::decode(s.lx.frequency_term_codes[m.index])};
}

Match counted_frequency_at(const ScanState& s, std::size_t pos, std::size_t, std::size_t e) {
  const std::u32string_view rest = s.norm(pos, e);
  for (const CountedFrequency& f : s.lx.counted_frequencies) {
    if (!rest.starts_with(f.prefix)) continue;
    const Number n = read_number(s.normal, pos + f.prefix.size(), e);
    const std::size_t after = pos + f.prefix.size() + n.length;
    if (n.length == 0 || !s.norm(after, e).starts_with(f.suffix)) continue;
    const FrequencyCode* code = n.known ? s.lx.frequency_for_times(static_cast<int>(n.value)) : nullptr;
    std::size_t len = after + f.suffix.size() - pos;
    if (pos + len < e && s.normal[pos + len] == U'服') ++len;  // 分兩次服
    return {PieceKind::frequency, len, code ? support::utf8::decode(code->code) : std::u32string()};
  }
  return {};
}

}  // namespace corvane::domain::scan
