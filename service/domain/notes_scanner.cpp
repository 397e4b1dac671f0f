#include "domain/notes_scanner.h"

#include <algorithm>
#include <optional>

#include "domain/english_findings.h"
#include "domain/scan/scan_text.h"
#include "domain/scan/scanners.h"
#include "support/utf8.h"

namespace corvane::domain {

using namespace scan;

namespace {

// Words of the lexicon that may start at the same place: the longest wins, the earlier on a tie.
constexpr Scanner lexicon_words[] = {
    herb_at,          disease_at,   carry_forward_at,     pattern_at,     principle_at, built_principle_at,
    built_pattern_at, frequency_at, counted_frequency_at, acupuncture_at, aux_at,       technique_at,
    advice_at,        acupoint_at,
};

Match lexicon_word_at(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  Match best;
  for (const Scanner scanner : lexicon_words)
    if (Match m = scanner(s, pos, b, e); m.length > best.length) best = std::move(m);
  return best;
}

// At a position of a note, the first of these that finds something wins.
constexpr Scanner scanners[] = {
    finding_in_mode, ear_point_at, formula_at,      label_at,  daily_total_at,
    tongue_at,       pulse_at,     lexicon_word_at, number_at, region_at,
};

Match first_match(const ScanState& s, std::size_t pos, std::size_t b, std::size_t e) {
  for (const Scanner scanner : scanners)
    if (Match m = scanner(s, pos, b, e); m.length > 0) return m;
  return {};
}

// Once the notes are read, in this order.
constexpr Pass passes[] = {
    attach_to_points, mark_method_pairs, join_connectives, mark_materials, mark_own_medicines, classify_text,
};

void scan_pieces(ScanState& s, std::size_t b, std::size_t e, std::size_t token) {
  // 現病史：感冒後: a labelled note is read for what follows its label.
  const bool labelled = label_at(s, b, b, e).length > 0;
  if (auto kind = labelled ? std::nullopt : whole_note_kind(s, b, e)) {
    s.out.push_back({kind->first, s.orig(b, e), kind->second, -1, false, false, token, b, e});
    return;
  }
  constexpr std::size_t none = std::u32string::npos;
  std::size_t unknown = none;  // where unrecognised text began
  for (std::size_t pos = b; pos < e;) {
    const Match m = first_match(s, pos, b, e);
    if (m.length == 0) {
      if (unknown == none) unknown = pos;
      ++pos;
      continue;
    }
    if (unknown != none) push_text(s, unknown, pos, token);
    unknown = none;
    push_piece(s, m, pos, token);
    pos += m.length;
  }
  if (unknown != none) push_text(s, unknown, e, token);
}

void scan_token(ScanState& s, std::size_t b, std::size_t e, std::size_t token) {
  const std::size_t before = s.out.size();
  scan_pieces(s, b, e, token);
  // An ear-point list and the findings after T: or P: go on while each note adds to them.
  bool ear = false, goes_on = false, finding = false;
  for (std::size_t i = before; i < s.out.size(); ++i) {
    const Piece& p = s.out[i];
    ear = ear || (p.kind == PieceKind::acu_method && p.value.starts_with(U"耳"));
    goes_on = goes_on || p.kind == PieceKind::point || p.kind == PieceKind::drug;
    finding = finding || p.kind == PieceKind::pulse || p.kind == PieceKind::tongue_body ||
              p.kind == PieceKind::tongue_coating ||
              (p.kind == PieceKind::label && (p.value == U"舌診" || p.value == U"脈診"));
  }
  // R ear, 左耳: which ear, between the word of the method and its points, keeps the list open.
  const std::u32string_view written = s.norm(b, e);
  const bool names_ear = written == U"ear" || written == U"ears" || is_side_note(s.lx, written) ||
                         (written.size() <= 2 && written.ends_with(U"耳"));
  s.ear_clause = ear || (s.ear_clause && (goes_on || names_ear));
  if (!finding) s.finding_mode = PieceKind::text;
}

// A space between a number and its unit (3 天, 6 g) does not end the note.
bool unit_follows(const ScanState& s, std::size_t space) {
  if (!support::utf8::is_space(s.normal[space]) || space == 0 || !is_digit(s.normal[space - 1])) return false;
  std::size_t p = space;
  while (p < s.normal.size() && support::utf8::is_space(s.normal[p]) && s.normal[p] != U'\n') ++p;
  if (p >= s.normal.size()) return false;
  const std::size_t unit =
      std::max(s.lx.time_unit_terms.longest_at(s.normal, p).length, s.lx.dose_units.longest_at(s.normal, p).length);
  // G20 天麻鉤藤飲: a unit that only opens a longer name is that name's first character.
  const std::size_t name =
      std::max(s.lx.formulas.longest_at(s.normal, p).length, s.lx.herbs.longest_at(s.normal, p).length);
  return unit > 0 && name <= unit;
}

// Words in full-width brackets stay with what they follow: 下背痛（low back pain）.
bool in_brackets(const ScanState& s, std::size_t begin, std::size_t at) {
  const std::size_t open = s.norm(begin, at).rfind(U'（');
  if (open == std::u32string_view::npos || s.norm(begin + open, at).find(U'）') != std::u32string_view::npos)
    return false;
  for (std::size_t p = at; p < s.normal.size() && s.normal[p] != U'\n'; ++p)
    if (s.normal[p] == U'）') return true;
  return false;
}

// 共10g/日: the slash of a daily total does not end the note.
bool per_day_follows(const ScanState& s, std::size_t begin, std::size_t slash) {
  return (s.normal[slash] == U'/' || s.normal[slash] == U'／') && slash > begin && !is_digit(s.normal[slash - 1]) &&
         s.norm(begin, slash).find(U'共') != std::u32string_view::npos && slash + 1 < s.normal.size() &&
         (s.normal[slash + 1] == U'日' || s.normal[slash + 1] == U'天');
}

}  // namespace

std::vector<Piece> scan_notes(std::u32string_view notes) {
  ScanState s{lexicon(), std::u32string(notes), matching_form(notes), {}};
  // HbA1c 7.4 last mo. c/o 口渴: a full stop before a space or the end ends the sentence, as 。
  // does; inside a number (7.4) or a code (E11.9) it does not.
  for (std::size_t i = 1; i < s.normal.size(); ++i)
    if (s.normal[i] == U'.' && !support::utf8::is_space(s.normal[i - 1]) &&
        (i + 1 == s.normal.size() || support::utf8::is_space(s.normal[i + 1])))
      s.normal[i] = U'。';
  std::size_t token = 0;
  for (std::size_t pos = 0; pos < s.normal.size();) {
    if (is_separator(s.normal[pos])) {
      ++pos;
      continue;
    }
    if (const std::size_t end = note_label_end(s, pos); end > 0) {
      const std::size_t index = s.lx.note_labels.longest_at(s.normal, pos).index;
      s.out.push_back({PieceKind::label, s.orig(pos, end), support::utf8::decode(s.lx.note_label_sections[index]), -1,
                       false, false, token++, pos, end});
      pos = end;
      continue;
    }
    if (const auto mode = chinese_finding_label(s, pos)) {
      s.out.push_back({PieceKind::label, s.orig(pos, pos + 2), *mode == PieceKind::pulse ? U"脈診" : U"舌診", -1, false,
                       false, token++, pos, pos + 2});
      s.finding_mode = *mode;
      pos += 2;
      continue;
    }
    if (const std::size_t end = reading_end(s, pos); end > 0) {
      s.out.push_back({PieceKind::reading, s.orig(pos, end), s.orig(pos, end), -1, false, false, token++, pos, end});
      pos = end;
      continue;
    }
    if (const auto findings = english_findings_at(s.lx, s.normal, pos); !findings.empty()) {
      for (const EnglishFinding& f : findings) {
        // T: and P: name their section like 舌診： does.
        const std::u32string value = f.kind != PieceKind::label  ? s.orig(f.begin, f.end)
                                     : s.normal[f.begin] == U'p' ? U"脈診"
                                                                 : U"舌診";
        s.out.push_back({f.kind, s.orig(f.begin, f.end), value, -1, false, false, token++, f.begin, f.end});
      }
      pos = findings.back().end;
      continue;
    }
    std::size_t end = pos + spaced_phrase_length(s, pos);
    while (end < s.normal.size() &&
           (!is_separator(s.normal[end]) || unit_follows(s, end) || per_day_follows(s, pos, end) ||
            in_brackets(s, pos, end) || between_digits(s, end)))
      ++end;
    scan_token(s, pos, end, token++);
    pos = end;
  }
  for (const Pass pass : passes) pass(s);
  return std::move(s.out);
}

bool mentions_duration(std::u32string_view text) {
  for (const Piece& p : scan_notes(text))
    if (p.kind == PieceKind::duration || (p.kind == PieceKind::onset && p.dated)) return true;
  return false;
}

}  // namespace corvane::domain
