#include "domain/notes_scanner.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "domain/english_findings.h"
#include "domain/lexicon.h"
#include "domain/term_structure.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

constexpr std::u32string_view kSeparators = U"/／，,、；;。|｜+＋";
constexpr std::u32string_view kSides = U"左右雙";
// Longer digit runs are not counts or doses (a phone or chart number); they stay text.
constexpr std::size_t kMaxDigits = 6;
// Longest disease name read as fused to the pattern before it (腰膝痠軟無力 is 6).
constexpr std::size_t kMaxFusedDisease = 6;

bool is_separator(char32_t c) { return utf8::is_space(c) || kSeparators.find(c) != std::u32string_view::npos; }
using utf8::is_ascii_letter;
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ideograph(char32_t c) { return c >= U'\u4E00' && c <= U'\u9FFF'; }
bool is_chinese_numeral(char32_t c) { return std::u32string_view(U"一二三四五六七八九十兩半").find(c) != std::u32string_view::npos; }
bool is_ascii_word(std::u32string_view s) {
  for (char32_t c : s)
    if (!is_ascii_letter(c)) return false;
  return !s.empty();
}

// A note that is only a side: 左, 右側, 雙側, rt, B/L.
bool is_side_note(const Lexicon& lx, std::u32string_view m) {
  if (m.empty()) return false;
  if (m.size() <= 2 && kSides.find(m[0]) != std::u32string_view::npos && (m.size() == 1 || m[1] == U'側')) return true;
  if (m == U"兩側") return true;
  const TermMatch t = lx.english_terms.longest_at(m, 0);
  return t.length == m.size() && lx.english_meanings[t.index].kind == EnglishKind::Side;
}

struct Number {
  std::size_t length = 0;
  double value = 0;
  bool known = false;   // 數天, 幾週, 多年 have no value
  bool arabic = false;
};

// Arabic (1.5) or Chinese (三, 十二, 半, 數) numbers.
Number read_number(std::u32string_view s, std::size_t pos, std::size_t end) {
  Number n;
  std::size_t p = pos;
  if (p < end && is_digit(s[p])) {
    std::string ascii;
    while (p < end && is_digit(s[p])) ascii.push_back(static_cast<char>(s[p++]));
    if (ascii.size() > kMaxDigits) return n;
    if (p + 1 < end && s[p] == U'.' && is_digit(s[p + 1])) {
      ascii.push_back('.');
      ++p;
      while (p < end && is_digit(s[p]) && ascii.size() < 2 * kMaxDigits) ascii.push_back(static_cast<char>(s[p++]));
    }
    return {p - pos, std::stod(ascii), true, true};
  }
  constexpr std::u32string_view digits = U"零一二三四五六七八九";
  double total = 0, current = 0;
  bool vague = false;
  while (p < end && p - pos < 4) {
    const char32_t c = s[p];
    if (const auto d = digits.find(c); d != std::u32string_view::npos) current = static_cast<double>(d);
    else if (c == U'兩') current = 2;
    else if (c == U'十') { total += (current == 0 ? 1 : current) * 10; current = 0; }
    else if (c == U'百') { total += (current == 0 ? 1 : current) * 100; current = 0; }
    else if (c == U'半' && p == pos) { current = 0.5; }
    else if (c == U'數' || c == U'幾' || c == U'多') vague = true;
    else break;
    ++p;
  }
  if (p == pos) return n;
  return {p - pos, total + current, !vague, false};
}

std::u32string format_number(double value) {
  if (value == std::floor(value)) return utf8::decode(std::to_string(static_cast<long long>(value)));
  std::string text = std::to_string(value);
  while (text.back() == '0') text.pop_back();
  return utf8::decode(text);
}

struct Match {
  PieceKind kind = PieceKind::Text;
  std::size_t length = 0;
  std::u32string value;
  int days = -1;
  bool dated = false;
};

bool attaches_after(PieceKind k) {
  switch (k) {
    case PieceKind::TongueBody: case PieceKind::TongueCoating: case PieceKind::Pulse:
    case PieceKind::Pattern: case PieceKind::Principle: case PieceKind::Point: case PieceKind::Technique: case PieceKind::Advice: case PieceKind::Aux:
      return true;
    default:
      return false;
  }
}

bool attaches_before(PieceKind k) {
  return k == PieceKind::Drug || k == PieceKind::Pattern || k == PieceKind::Principle || k == PieceKind::Aux;
}

// 有瘀點, 偏弦: a character that only qualifies the finding after it; 加左手三里: a point added or
// taken out this visit.
bool qualifies_finding(PieceKind k, std::u32string_view before) {
  if (before.size() != 1) return false;
  if (k == PieceKind::Point) return std::u32string_view(U"加減去").find(before[0]) != std::u32string_view::npos;
  return (k == PieceKind::TongueBody || k == PieceKind::TongueCoating || k == PieceKind::Pulse) &&
         std::u32string_view(U"有無見略稍偏微較").find(before[0]) != std::u32string_view::npos;
}

class Scanner {
 public:
  explicit Scanner(std::u32string_view notes)
      : lx_(lexicon()), orig_(notes), norm_(matching_form(notes)) {}

  std::vector<Piece> run() {
    std::size_t token = 0;
    for (std::size_t pos = 0; pos < norm_.size();) {
      if (is_separator(norm_[pos])) { ++pos; continue; }
      if (const std::size_t end = note_label_end(pos); end > 0) {
        const std::size_t index = lx_.note_labels.longest_at(norm_, pos).index;
        out_.push_back({PieceKind::Label, orig(pos, end), utf8::decode(lx_.note_label_sections[index]), -1, false, false,
                        token++, pos, end});
        pos = end;
        continue;
      }
      if (const auto mode = chinese_finding_label(pos)) {
        out_.push_back({PieceKind::Label, orig(pos, pos + 2), *mode == PieceKind::Pulse ? U"脈診" : U"舌診", -1, false, false,
                        token++, pos, pos + 2});
        finding_mode_ = *mode;
        pos += 2;
        continue;
      }
      if (const std::size_t end = reading_end(pos); end > 0) {
        out_.push_back({PieceKind::Reading, orig(pos, end), orig(pos, end), -1, false, false, token++, pos, end});
        pos = end;
        continue;
      }
      if (const auto findings = english_findings_at(lx_, norm_, pos); !findings.empty()) {
        for (const EnglishFinding& f : findings) {
          // T: and P: name their section like 舌診： does.
          const std::u32string value =
              f.kind != PieceKind::Label ? orig(f.begin, f.end) : norm_[f.begin] == U'p' ? U"脈診" : U"舌診";
          out_.push_back({f.kind, orig(f.begin, f.end), value, -1, false, false, token++, f.begin, f.end});
        }
        pos = findings.back().end;
        continue;
      }
      std::size_t end = pos + spaced_phrase_length(pos);
      while (end < norm_.size() && (!is_separator(norm_[end]) || unit_follows(end) || per_day_follows(pos, end) ||
                                    in_brackets(pos, end) || between_digits(end)))
        ++end;
      scan_token(pos, end, token++);
      pos = end;
    }
    attach_to_points();
    join_connectives();
    mark_materials();
    mark_own_medicines();
    return classify_text();
  }

 private:
  // c/o, hx:, Rx: a label typed before a part of the notes, as a word of its own.
  std::size_t note_label_end(std::size_t pos) const {
    if (pos > 0 && !is_separator(norm_[pos - 1])) return 0;
    const TermMatch m = lx_.note_labels.longest_at(norm_, pos);
    std::size_t end = pos + m.length;
    if (m.length == 0 || (end < norm_.size() && !is_separator(norm_[end]) && norm_[end] != U':' && norm_[end] != U'：'))
      return 0;
    if (end < norm_.size() && (norm_[end] == U':' || norm_[end] == U'：')) ++end;
    return end;
  }

  // T: 淡紅/薄白, P: 弦細: the tongue and pulse labels before findings written in Chinese without
  // 舌, 苔 or 脈 (English findings after them are read elsewhere).
  std::optional<PieceKind> chinese_finding_label(std::size_t pos) const {
    if (pos + 1 >= norm_.size() || (pos > 0 && !is_separator(norm_[pos - 1])) || norm_[pos + 1] != U':') return std::nullopt;
    if (norm_[pos] != U't' && norm_[pos] != U'p') return std::nullopt;
    std::size_t q = pos + 2;
    while (q < norm_.size() && utf8::is_space(norm_[q])) ++q;
    const std::size_t e = token_end(q);
    if (norm_[pos] == U'p') return run_of(q, e, {&lx_.pulse_terms}) > 0 ? std::optional(PieceKind::Pulse) : std::nullopt;
    return body_run(q, e) > 0 || run_of(q, e, {&lx_.tongue_coating}) > 0 ? std::optional(PieceKind::TongueBody)
                                                                          : std::nullopt;
  }

  // The end of a token that starts at pos: the next separator, a slash between digits aside.
  std::size_t token_end(std::size_t pos) const {
    std::size_t end = pos;
    while (end < norm_.size() && (!is_separator(norm_[end]) || between_digits(end))) ++end;
    return end;
  }

  static bool has_digit(std::u32string_view t) { return std::any_of(t.begin(), t.end(), is_digit); }
  static bool has_any(std::u32string_view t, std::u32string_view chars) {
    return t.find_first_of(chars) != std::u32string_view::npos;
  }

  // A reading's name with its value: attached (CD12, 月經第12天), after a space or a colon
  // (HbA1c 7.8, BP: 150/95), a phase (BBT 高溫期), or movements in degrees (ROM 外展90° 前屈120°).
  // A name with no value is no reading (血壓高).
  std::size_t reading_end(std::size_t pos) const {
    if (pos > 0 && !is_separator(norm_[pos - 1])) return 0;
    // 外展60度, 前屈 120°: a movement with its degrees.
    if (const TermMatch mv = lx_.movements.longest_at(norm_, pos); mv.length > 0) {
      std::size_t q = pos + mv.length;
      while (q < norm_.size() && norm_[q] == U' ') ++q;
      const std::size_t end = q < norm_.size() && is_digit(norm_[q]) ? token_end(q) : 0;
      if (end > 0 && has_any(norm(q, end), U"°度")) return end;
    }
    // 12kg, 38.5度, 37.8℃: a measurement by its unit.
    if (is_digit(norm_[pos])) {
      const std::size_t end = token_end(pos);
      std::size_t q = pos;
      while (q < end && (is_digit(norm_[q]) || norm_[q] == U'.')) ++q;
      const TermMatch unit = lx_.measure_units.longest_at(norm_, q);
      return unit.length > 0 && q + unit.length == end ? end : 0;
    }
    const TermMatch m = lx_.readings.longest_at(norm_, pos);
    std::size_t p = pos + m.length;
    if (m.length == 0) return 0;
    if (p < norm_.size() && is_digit(norm_[p])) return token_end(p);
    if (p < norm_.size() && !is_separator(norm_[p]) && norm_[p] != U':' && norm_[p] != U'：' && norm_[p] != U'=') return 0;
    while (p < norm_.size() && (norm_[p] == U' ' || norm_[p] == U':' || norm_[p] == U'：' || norm_[p] == U'=')) ++p;
    std::size_t end = 0;
    for (bool first = true; p < norm_.size() && !is_separator(norm_[p]); first = false) {
      if (lx_.readings.longest_at(norm_, p).length > 0 && !is_digit(norm_[p])) break;  // the next reading's name
      const std::size_t e = token_end(p);
      const std::u32string_view t = norm(p, e);
      const bool value = has_digit(t) && (has_any(t, U"°度%") || (first && (is_digit(t[0]) || t[0] == U'<' || t[0] == U'>')));
      if (!value && !(first && has_any(t, U"期相"))) break;
      end = e;
      p = e;
      while (p < norm_.size() && norm_[p] == U' ') ++p;
    }
    return end;
  }

  // 另加 砂仁, 約 一週後回診, 並 發燒: a connecting word opens what follows it in its clause; between
  // two items of a list (風池 及 合谷, 理筋及推拿) the list's own separator stands for it.
  bool connective_at(std::size_t a, std::size_t b) const { return lx_.connectives.longest_at(norm_, a).length == b - a; }
  bool is_connective(const Piece& p) const { return p.kind == PieceKind::Text && connective_at(p.begin, p.end); }

  void join_connectives() {
    std::vector<Piece> kept;
    for (std::size_t i = 0; i < out_.size(); ++i) {
      Piece& p = out_[i];
      if (!is_connective(p) || i + 1 == out_.size() || out_[i + 1].token > p.token + 1 ||
          norm(p.end, out_[i + 1].begin).find_first_of(U";；。\n") != std::u32string_view::npos) {
        kept.push_back(std::move(p));
        continue;
      }
      Piece& next = out_[i + 1];
      const bool listed = !kept.empty() && kept.back().kind == next.kind &&
                          (next.kind == PieceKind::Point || next.kind == PieceKind::Technique || next.kind == PieceKind::Region ||
                           next.kind == PieceKind::Aux || next.kind == PieceKind::Drug);
      if (listed) continue;
      const std::u32string between = orig(p.end, next.begin);
      next.text = p.text + between + next.text;
      if (next.kind == PieceKind::Drug || next.kind == PieceKind::Advice || next.kind == PieceKind::Text ||
          next.kind == PieceKind::Onset)
        next.value = p.text + between + next.value;
      next.begin = p.begin;
    }
    out_ = std::move(kept);
  }

  // An herb's name next to a word of application (王不留行籽貼壓, 外敷 大黃) is what a procedure
  // applies: one material, not a herb of the prescription.
  void mark_materials() {
    for (std::size_t i = 0; i < out_.size(); ++i) {
      if (out_[i].kind != PieceKind::Drug) continue;
      std::size_t first = i, last = i;
      if (i + 1 < out_.size() && out_[i + 1].kind == PieceKind::Text && out_[i + 1].token <= out_[i].token + 1 &&
          lx_.materials_after.longest_at(matching_form(out_[i + 1].text), 0).length > 0)
        last = i + 1;
      // 外敷如意金黃散, 外敷 大黃: the word of application right before the name, with nothing but
      // a space between (冰敷; 復元活血湯 is advice, then a prescription).
      if (i > 0 && (out_[i - 1].kind == PieceKind::Text || out_[i - 1].kind == PieceKind::Aux) &&
          norm(out_[i - 1].end, out_[i].begin).find_first_not_of(U" ") == std::u32string_view::npos) {
        const std::u32string before = matching_form(out_[i - 1].text);
        const bool same_note = out_[i - 1].token == out_[i].token;
        for (std::size_t at = 0; at < before.size(); ++at)
          if (const TermMatch w = lx_.materials_before.longest_at(before, at);
              w.length > 0 && at + w.length == before.size() && (same_note || at == 0))
            first = i - 1;
      }
      if (first == last) continue;
      Piece& p = out_[first];
      p.kind = PieceKind::Material;
      p.end = out_[last].end;
      p.text = orig(p.begin, p.end);
      p.value = p.text;
      out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(first) + 1, out_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
      i = first;
    }
  }

  // A Western drug dosed in mg (amlodipine 5mg qd) is one the patient already takes: the name
  // before the dose and the frequencies after it make one note of the history.
  void mark_own_medicines() {
    for (std::size_t i = 0; i < out_.size(); ++i) {
      if (out_[i].kind != PieceKind::Text || !western_dose_at_end(matching_form(out_[i].text))) continue;
      std::size_t first = i, last = i;
      const std::u32string m = matching_form(out_[i].text);
      if (is_digit(m[0]) && i > 0 && out_[i - 1].kind == PieceKind::Text && out_[i - 1].token + 1 == out_[i].token)
        first = i - 1;
      while (last + 1 < out_.size() && out_[last + 1].kind == PieceKind::Frequency && out_[last + 1].token <= out_[last].token + 1)
        ++last;
      Piece& p = out_[first];
      p.kind = PieceKind::History;
      p.end = out_[last].end;
      p.text = orig(p.begin, p.end);
      p.value = U"過去病史";
      out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(first) + 1, out_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
      i = first;
    }
  }

  bool western_dose_at_end(std::u32string_view t) const {
    for (std::size_t at = 1; at < t.size(); ++at)
      if (is_digit(t[at - 1]) || (t[at - 1] == U' ' && at > 1 && is_digit(t[at - 2])))
        if (const TermMatch u = lx_.western_dose_units.longest_at(t, at); u.length > 0 && at + u.length == t.size())
          return true;
    return false;
  }
  // A space between a number and its unit (3 天, 6 g) does not end the note.
  bool unit_follows(std::size_t space) const {
    if (!utf8::is_space(norm_[space]) || space == 0 || !is_digit(norm_[space - 1])) return false;
    std::size_t p = space;
    while (p < norm_.size() && utf8::is_space(norm_[p]) && norm_[p] != U'\n') ++p;
    return p < norm_.size() && (lx_.time_unit_terms.longest_at(norm_, p).length > 0 ||
                                lx_.dose_units.longest_at(norm_, p).length > 0);
  }

  // Words in full-width brackets stay with what they follow: 下背痛（low back pain）.
  bool in_brackets(std::size_t begin, std::size_t at) const {
    const std::size_t open = norm(begin, at).rfind(U'（');
    if (open == std::u32string_view::npos || norm(begin + open, at).find(U'）') != std::u32string_view::npos) return false;
    for (std::size_t p = at; p < norm_.size() && norm_[p] != U'\n'; ++p)
      if (norm_[p] == U'）') return true;
    return false;
  }

  // 3/2, 158/96: a date or a reading, one note.
  bool between_digits(std::size_t slash) const {
    return norm_[slash] == U'/' && slash > 0 && is_digit(norm_[slash - 1]) && slash + 1 < norm_.size() &&
           is_digit(norm_[slash + 1]);
  }

  // 共10g/日: the slash of a daily total does not end the note.
  bool per_day_follows(std::size_t begin, std::size_t slash) const {
    return (norm_[slash] == U'/' || norm_[slash] == U'／') && slash > begin && !is_digit(norm_[slash - 1]) &&
           norm(begin, slash).find(U'共') != std::u32string_view::npos && slash + 1 < norm_.size() &&
           (norm_[slash + 1] == U'日' || norm_[slash + 1] == U'天');
  }

  std::u32string_view norm(std::size_t b, std::size_t e) const { return std::u32string_view(norm_).substr(b, e - b); }
  std::u32string orig(std::size_t b, std::size_t e) const { return orig_.substr(b, e - b); }

  void scan_token(std::size_t b, std::size_t e, std::size_t token) {
    const std::size_t before = out_.size();
    scan_pieces(b, e, token);
    // An ear-point list and the findings after T: or P: go on while each note adds to them.
    bool ear = false, goes_on = false, finding = false;
    for (std::size_t i = before; i < out_.size(); ++i) {
      const Piece& p = out_[i];
      ear = ear || (p.kind == PieceKind::AcuMethod && p.value.starts_with(U"耳"));
      goes_on = goes_on || p.kind == PieceKind::Point || p.kind == PieceKind::Drug;
      finding = finding || p.kind == PieceKind::Pulse || p.kind == PieceKind::TongueBody || p.kind == PieceKind::TongueCoating ||
                (p.kind == PieceKind::Label && (p.value == U"舌診" || p.value == U"脈診"));
    }
    ear_clause_ = ear || (ear_clause_ && goes_on);
    if (!finding) finding_mode_ = PieceKind::Text;
  }

  void scan_pieces(std::size_t b, std::size_t e, std::size_t token) {
    // 現病史：感冒後: a labelled note is read for what follows its label.
    const bool labelled = label_at(b, b, e).length > 0;
    if (auto kind = labelled ? std::nullopt : whole_note_kind(b, e)) {
      out_.push_back({kind->first, orig(b, e), kind->second, -1, false, false, token, b, e});
      return;
    }
    constexpr std::size_t kNone = std::u32string::npos;
    std::size_t unknown = kNone;  // where unrecognised text began
    for (std::size_t pos = b; pos < e;) {
      const Match m = match_at(pos, b, e);
      if (m.length == 0) {
        if (unknown == kNone) unknown = pos;
        ++pos;
        continue;
      }
      if (unknown != kNone) push_text(unknown, pos, token);
      unknown = kNone;
      push_piece(m, pos, token);
      pos += m.length;
    }
    if (unknown != kNone) push_text(unknown, e, token);
  }

  // Notes that go to a section whole: an ICD code, a history or allergy note, advice.
  std::optional<std::pair<PieceKind, std::u32string>> whole_note_kind(std::size_t b, std::size_t e) const {
    const std::u32string_view t = norm(b, e);
    if (is_icd_code(t)) return std::pair{PieceKind::Diagnosis, utf8::decode(upper_ascii(orig(b, e)))};
    if (is_no_drug(t)) return std::pair{PieceKind::NoDrug, orig(b, e)};
    std::size_t at = 0;
    if (const TermMatch m = lx_.history_words.find(t, 0, &at); m.length > 0)
      return std::pair{PieceKind::History, utf8::decode(lx_.history_sections[m.index])};
    if (is_advice(t)) return std::pair{PieceKind::Advice, orig(b, e)};
    return std::nullopt;
  }

  // 本次未開立藥物, 僅傷科處置, 無（僅針灸治療）: the whole note says no drug was given. 無 alone
  // says so only with its reason in brackets; elsewhere it opens a symptom (無汗).
  bool is_no_drug(std::u32string_view t) const {
    if (t.starts_with(U"本次") && t.size() > 2 && is_no_drug(t.substr(2))) return true;
    const std::size_t n = lx_.no_drug.longest_at(t, 0).length;
    if (n == 0) return false;
    if (n == t.size()) return n > 1;
    const std::u32string_view rest = t.substr(n);
    const bool bracketed = (rest.front() == U'(' && rest.back() == U')') || (rest.front() == U'（' && rest.back() == U'）');
    return bracketed && rest.size() > 2 && is_no_drug(rest.substr(1, rest.size() - 2));
  }

  // Advice by how it is written: 避免久坐, 經期保暖, 多喝溫水, 睡前勿進食, 3天後回診.
  bool is_advice(std::u32string_view t) const {
    auto any = [](const std::vector<std::u32string>& words, auto&& test) {
      return std::any_of(words.begin(), words.end(), test);
    };
    return any(lx_.advice_prefixes, [&](const std::u32string& w) { return t.starts_with(w); }) ||
           any(lx_.advice_suffixes, [&](const std::u32string& w) { return t.ends_with(w); }) ||
           any(lx_.advice_contains, [&](const std::u32string& w) { return t.find(w) != std::u32string_view::npos; }) ||
           any(lx_.advice_amounts, [&](const std::u32string& w) {
             return t.starts_with(w) && lx_.advice_amount_objects.longest_at(t, w.size()).length > 0;
           });
  }

  // An advice or no-drug phrase of more than one word (heat pack, no meds), read across the space
  // inside it.
  std::size_t spaced_phrase_length(std::size_t pos) const {
    for (const TermSet* set : {&lx_.advice_phrases, &lx_.no_drug}) {
      const TermMatch m = set->longest_at(norm_, pos);
      const std::size_t end = pos + m.length;
      const bool spaced = m.length > 0 && set->term(m.index).find(U' ') != std::u32string::npos;
      if (spaced && (end == norm_.size() || is_separator(norm_[end]))) return m.length;
    }
    return 0;
  }

  static bool is_icd_code(std::u32string_view t) {
    // A letter, two digits, then optionally a dot and up to four digits or letters (M54.5, S33.5XXA).
    if (t.size() < 3 || !is_ascii_letter(t[0]) || !is_digit(t[1]) || !is_digit(t[2])) return false;
    if (t.size() == 3) return true;
    if (t[3] != U'.' || t.size() < 5 || t.size() > 8) return false;
    for (std::size_t i = 4; i < t.size(); ++i)
      if (!is_digit(t[i]) && !is_ascii_letter(t[i])) return false;
    return true;
  }

  static std::string upper_ascii(std::u32string_view t) {
    std::string out = utf8::encode(t);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }

  // A disease name fused to a pattern (風寒頭痛, 腎虛腰痠痛) goes with it, whole.
  bool fused_disease(std::size_t a, std::size_t b) const {
    return out_.back().kind == PieceKind::Pattern && b - a <= kMaxFusedDisease &&
           lx_.symptom_words.occurs_in(norm(a, b));
  }

  void push_text(std::size_t a, std::size_t b, std::size_t token) {
    if (prose_label_before(a, token)) {
      a = out_.back().begin;
      out_.pop_back();
    }
    if (!out_.empty() && out_.back().token == token && out_.back().end == a && attaches_after(out_.back().kind) &&
        !connective_at(a, b) && (b - a <= 2 || fused_disease(a, b))) {
      out_.back().text += orig(a, b);
      out_.back().value += orig(a, b);
      out_.back().end = b;
      return;
    }
    out_.push_back({PieceKind::Text, orig(a, b), orig(a, b), -1, false, false, token, a, b});
  }

  // A word of prose that named the section (治以) right before pos; it stays with what it names.
  bool prose_label_before(std::size_t pos, std::size_t token) const {
    if (out_.empty()) return false;
    const Piece& l = out_.back();
    return l.kind == PieceKind::Label && l.token == token && l.end == pos && !l.text.ends_with(U":") &&
           !l.text.ends_with(U"：") && !is_ascii_word(l.text);
  }

  void push_piece(const Match& m, std::size_t pos, std::size_t token) {
    // 舌：紅 苔薄黃, 脈：浮數: after their label, findings need no 舌 or 脈 of their own.
    if (m.kind == PieceKind::Label && (m.value == U"舌診" || m.value == U"脈診"))
      finding_mode_ = m.value == U"脈診" ? PieceKind::Pulse : PieceKind::TongueBody;
    // 艾灸關元, 左肩拔罐: a therapy written onto its place is one expression.
    if (!out_.empty() && out_.back().token == token && out_.back().end == pos &&
        ((out_.back().kind == PieceKind::Aux && m.kind == PieceKind::Point) ||
         (m.kind == PieceKind::Aux && out_.back().kind == PieceKind::Region))) {
      out_.back().kind = PieceKind::Aux;
      out_.back().text += orig(pos, pos + m.length);
      out_.back().end = pos + m.length;
      return;
    }
    Piece p{m.kind, orig(pos, pos + m.length), m.value, m.days, m.dated, false, token, pos, pos + m.length};
    if (prose_label_before(pos, token)) {
      p.text = out_.back().text + p.text;
      p.value = out_.back().text + p.value;
      p.begin = out_.back().begin;
      out_.pop_back();
    }
    if (!out_.empty() && out_.back().kind == PieceKind::Text && out_.back().token == token &&
        out_.back().end == pos && !is_connective(out_.back()) &&
        ((attaches_before(m.kind) && out_.back().text.size() <= 2) || qualifies_finding(m.kind, out_.back().text))) {
      p.text = out_.back().text + p.text;
      p.value = out_.back().text + p.value;
      p.begin = out_.back().begin;
      out_.pop_back();
    }
    out_.push_back(std::move(p));
  }

  Match match_at(std::size_t pos, std::size_t b, std::size_t e) const {
    if (finding_mode_ == PieceKind::Pulse)
      if (const std::size_t n = run_of(pos, e, {&lx_.pulse_terms}); n > 0) return {PieceKind::Pulse, n, U"脈" + orig(pos, pos + n)};
    if (finding_mode_ == PieceKind::TongueBody) {
      // Written the way a record writes them (舌淡, 苔薄白), so the finding reads as one anywhere.
      if (const std::size_t n = body_run(pos, e); n > 0) return {PieceKind::TongueBody, n, U"舌" + orig(pos, pos + n)};
      if (const std::size_t n = run_of(pos, e, {&lx_.tongue_coating}); n > 0)
        return {PieceKind::TongueCoating, n, U"苔" + orig(pos, pos + n)};
    }
    // After 耳穴, a run of ear points (神門 心 交感); elsewhere 心 or 肝 is an everyday word.
    if (ear_clause_)
      if (const TermMatch m = lx_.ear_points.longest_at(norm(0, e), pos);
          m.length > 0 && (pos + m.length == e || lx_.ear_points.longest_at(norm(0, e), pos + m.length).length > 0))
        return {PieceKind::Point, m.length, orig(pos, pos + m.length)};
    // A formula name is read whole before any shorter word inside it (柴胡疏肝散, not 柴胡 + 疏肝).
    if (const TermMatch m = lx_.formulas.longest_at(norm(0, e), pos); m.length > 0)
      return {PieceKind::Drug, m.length, lx_.formulas.term(m.index)};
    for (auto matcher : {&Scanner::label_at, &Scanner::daily_total_at, &Scanner::tongue_at, &Scanner::pulse_at, &Scanner::lexicon_at,
                         &Scanner::number_at, &Scanner::region_at}) {
      Match m = (this->*matcher)(pos, b, e);
      if (m.length > 0) return m;
    }
    return {};
  }

  Match label_at(std::size_t pos, std::size_t b, std::size_t e) const {
    const TermMatch m = lx_.section_labels.longest_at(norm(0, e), pos);
    const std::size_t colon = pos + m.length;
    const std::u32string section = m.length > 0 ? utf8::decode(lx_.label_sections[m.index]) : std::u32string();
    // An English label (Dx) is one without its colon too, when it is a note of its own.
    if (m.length > 1 && pos == b && colon == e && is_ascii_word(norm(pos, colon))) return {PieceKind::Label, m.length, section};
    if (m.length == 0 || colon >= e || (norm_[colon] != U':' && norm_[colon] != U'：')) {
      // Prose names a section by a word before it: 證屬濕熱痺阻, 治以清熱利濕.
      const TermMatch prose = pos == b ? lx_.prose_labels.longest_at(norm(0, e), pos) : TermMatch{};
      if (prose.length == 0 || pos + prose.length >= e) return {};
      return {PieceKind::Label, prose.length, utf8::decode(lx_.prose_label_sections[prose.index])};
    }
    return {PieceKind::Label, m.length + 1, section};
  }

  // 共10g/日, 每日共9g: the total a day of all the items, kept as typed.
  Match daily_total_at(std::size_t pos, std::size_t, std::size_t e) const {
    std::size_t p = pos;
    for (std::u32string_view day : {U"每日", U"每天", U"一日", U"日"})
      if (norm(p, e).starts_with(day)) {
        p += day.size();
        break;
      }
    if (p >= e || norm_[p] != U'共') return {};
    const Number n = read_number(norm_, ++p, e);
    if (n.length == 0 || !n.known) return {};
    p += n.length;
    while (p < e && utf8::is_space(norm_[p])) ++p;
    const TermMatch unit = lx_.dose_units.longest_at(norm(0, e), p);
    if (unit.length == 0) return {};
    p += unit.length;
    if (p + 1 < e && (norm_[p] == U'/' || norm_[p] == U'／') && (norm_[p + 1] == U'日' || norm_[p + 1] == U'天')) p += 2;
    return {PieceKind::DailyTotal, p - pos, orig(pos, p)};
  }

  // Consumes a run of terms from the sets; returns how many code points.
  std::size_t run_of(std::size_t pos, std::size_t e, std::initializer_list<const TermSet*> sets) const {
    std::size_t p = pos;
    for (;;) {
      std::size_t best = 0;
      for (const TermSet* set : sets) best = std::max(best, set->longest_at(norm(0, e), p).length);
      if (best == 0) return p - pos;
      p += best;
    }
  }

  // A tongue body phrase: body terms with the qualifiers between them (邊尖紅, 淡胖有齒痕);
  // a qualifier counts only before a body term, so 舌尖 alone is no finding.
  std::size_t body_run(std::size_t pos, std::size_t e) const {
    std::size_t p = pos, last = pos;
    for (;;) {
      const std::size_t body = run_of(p, e, {&lx_.tongue_body, &lx_.tongue_shape});
      if (body > 0) {
        p += body;
        last = p;
        continue;
      }
      const std::size_t qualifier = lx_.tongue_qualifiers.longest_at(norm(0, e), p).length;
      if (qualifier == 0) return last - pos;
      p += qualifier;
    }
  }

  Match tongue_at(std::size_t pos, std::size_t, std::size_t e) const {
    const auto coating = {&lx_.tongue_coating};
    auto make = [&](PieceKind k, std::size_t len) { return Match{k, len, orig(pos, pos + len)}; };
    if (norm_[pos] == U'舌') {
      std::size_t p = pos + 1;
      if (p < e && norm_[p] == U'質') ++p;
      if (p < e && norm_[p] == U'苔') {
        const std::size_t n = run_of(p + 1, e, coating);
        return n > 0 ? make(PieceKind::TongueCoating, p + 1 + n - pos) : Match{};
      }
      const std::size_t n = body_run(p, e);
      return n > 0 ? make(PieceKind::TongueBody, p + n - pos) : Match{};
    }
    if (norm_[pos] == U'苔') {
      const std::size_t n = run_of(pos + 1, e, coating);
      return n > 0 ? make(PieceKind::TongueCoating, 1 + n) : Match{};
    }
    if (const TermMatch m = lx_.tongue_coating_alone.longest_at(norm(0, e), pos); m.length > 0)
      return make(PieceKind::TongueCoating, m.length);
    // Written the other way round: 淡紅舌, 薄白苔.
    if (const std::size_t n = body_run(pos, e); n > 0 && pos + n < e && norm_[pos + n] == U'舌')
      return make(PieceKind::TongueBody, n + 1);
    if (const std::size_t n = run_of(pos, e, coating); n > 0 && pos + n < e && norm_[pos + n] == U'苔')
      return make(PieceKind::TongueCoating, n + 1);
    if (const TermMatch m = lx_.tongue_shape.longest_at(norm(0, e), pos); m.length > 0)
      return make(PieceKind::TongueBody, m.length);
    return {};
  }

  Match pulse_at(std::size_t pos, std::size_t b, std::size_t e) const {
    const auto terms = {&lx_.pulse_terms};
    // A young child's finger veins (指紋淡紅, 指紋紫滯) stand where an adult's pulse would.
    if (norm(pos, e).starts_with(U"指紋")) {
      const std::size_t n = run_of(pos + 2, e, {&lx_.tongue_body, &lx_.pulse_terms, &lx_.vein_terms});
      return n > 0 ? Match{PieceKind::Pulse, 2 + n, orig(pos, pos + 2 + n)} : Match{};
    }
    std::size_t p = pos;
    if (kSides.find(norm_[p]) != std::u32string_view::npos && p + 1 < e && norm_[p + 1] == U'脈') ++p;
    if (norm_[p] == U'脈') {
      std::size_t q = p + 1;
      if (q < e && norm_[q] == U'象') ++q;
      const std::size_t n = run_of(q, e, terms);
      if (n == 0) return {};
      return {PieceKind::Pulse, q + n - pos, orig(pos, q + n)};
    }
    // A note that is only pulse terms after a side or a position: 左弦, 右滑, 尺弱 (not 左大腿).
    if (pos == b && std::u32string_view(U"左右寸關尺").find(norm_[pos]) != std::u32string_view::npos &&
        pos + 1 < e && pos + 1 + run_of(pos + 1, e, terms) == e)
      return {PieceKind::Pulse, e - pos, orig(pos, e)};
    if (const TermMatch m = lx_.pulse_combos.longest_at(norm(0, e), pos); m.length > 0) {
      const std::size_t len = m.length + run_of(pos + m.length, e, terms);
      std::u32string value = U"脈";
      value += orig(pos, pos + len);
      return {PieceKind::Pulse, len, std::move(value)};
    }
    return {};
  }

  // Length of a side word (左, 右側, 雙) followed by an acupoint, and the point's name.
  std::pair<std::size_t, std::u32string> point_at(std::size_t pos, std::size_t e) const {
    // 打網球後: a point's name inside a word of other text is no point; a side, a needling or
    // moxibustion word may stand right before one (左委中, 針腎俞, 艾灸關元).
    if (pos > 0 && !is_separator(norm_[pos - 1]) && is_ideograph(norm_[pos - 1]) &&
        std::u32string_view(U"左右雙側針灸刺壓按揉貼加減去").find(norm_[pos - 1]) == std::u32string_view::npos)
      return {0, {}};
    std::size_t p = pos;
    // R風池, L肩井: a side written as a letter right before the point.
    if (p + 1 < e && (norm_[p] == U'r' || norm_[p] == U'l') && (p == 0 || !is_ascii_letter(norm_[p - 1])) &&
        is_ideograph(norm_[p + 1]) && lx_.acupoints.longest_at(norm(0, e), p + 1).length > 0) {
      const TermMatch m = lx_.acupoints.longest_at(norm(0, e), p + 1);
      return {1 + m.length, orig(p, p + 1) + lx_.acupoints.term(m.index)};
    }
    if (p < e && kSides.find(norm_[p]) != std::u32string_view::npos) {
      ++p;
      if (p < e && norm_[p] == U'側') ++p;
    }
    TermMatch m = lx_.acupoints.longest_at(norm(0, e), p);
    if (m.length == 0 && p != pos) {
      p = pos;
      m = lx_.acupoints.longest_at(norm(0, e), p);
    }
    if (m.length == 0) return {0, {}};
    std::u32string name = orig(pos, p) + lx_.acupoints.term(m.index);
    std::size_t end = p + m.length;
    // 右肩前側痛, 太陽穴脹痛: a point's name used as the place of a complaint is no point.
    const std::size_t after = end < e && norm_[end] == U'穴' ? end + 1 : end;
    // 牽正散: a point's name that opens a formula's is the formula's.
    if (end < e && std::u32string_view(U"湯散丸飲膏丹").find(norm_[end]) != std::u32string_view::npos) return {0, {}};
    if (after < e && (norm_[after] == U'側' || norm_[after] == U'部' ||
                      lx_.symptom_words.longest_at(norm(0, e), after).length > 0))
      return {0, {}};
    // 條口(lt), 落枕穴（右）: a side in brackets right after the name.
    if (end < e && (norm_[end] == U'(' || norm_[end] == U'（')) {
      const std::size_t close = norm(0, e).find_first_of(U")）", end);
      if (close != std::u32string_view::npos && is_side_note(lx_, norm(end + 1, close))) {
        name += U"（" + orig(end + 1, close) + U"）";
        end = close + 1;
      }
    }
    return {end - pos, name};
  }

  Match lexicon_at(std::size_t pos, std::size_t b, std::size_t e) const {
    const std::u32string_view text = norm(0, e);
    Match best;
    auto offer = [&](Match m) {
      if (m.length > best.length) best = std::move(m);
    };
    auto term = [&](const TermSet& set, PieceKind kind, bool lexicon_spelling) {
      if (const TermMatch m = set.longest_at(text, pos); m.length > 0)
        offer({kind, m.length, lexicon_spelling ? set.term(m.index) : orig(pos, pos + m.length)});
    };
    term(lx_.herbs, PieceKind::Drug, true);
    term(lx_.diagnoses, PieceKind::Diagnosis, false);
    term(lx_.carry_forward, PieceKind::CarryForward, false);
    term(lx_.patterns, PieceKind::Pattern, false);
    term(lx_.principles, PieceKind::Principle, false);
    auto built = [&](PieceKind kind, std::size_t length) {
      if (length > 0) offer({kind, length, orig(pos, pos + length)});
    };
    built(PieceKind::Principle, built_principle_length(lx_, norm_, pos, e));
    // A built pattern only opens a note (風寒頭痛, 辨證：腎虛): inside a phrase the same
    // characters are usually a symptom (手足心熱).
    const bool opens_note = pos == b || (!out_.empty() && out_.back().kind == PieceKind::Label && out_.back().end == pos);
    if (opens_note) built(PieceKind::Pattern, built_pattern_length(lx_, norm_, pos, e));
    if (const TermMatch m = lx_.frequency_terms.longest_at(text, pos); m.length > 0) {
      const std::u32string& t = lx_.frequency_terms.term(m.index);
      const bool whole_word = !is_ascii_word(t) || ((pos == b || !is_ascii_letter(norm_[pos - 1])) &&
                                                   (pos + m.length == e || !is_ascii_letter(norm_[pos + m.length])));
      // 飯後服: the word for taking it goes with the timing.
      const std::size_t taken = pos + m.length < e && norm_[pos + m.length] == U'服' ? 1 : 0;
      if (whole_word && !glued_to_words(pos + m.length, e))
        offer({PieceKind::Frequency, m.length + taken, utf8::decode(lx_.frequency_term_codes[m.index])});
    }
    offer(counted_frequency_at(pos, e));
    offer(acupuncture_at(pos, b, e));
    term(lx_.aux_therapies, PieceKind::Aux, true);
    term(lx_.techniques, PieceKind::Technique, false);
    // 住院復健後: advice only opens a note (or follows its label), never inside other words.
    if (pos == b || (!out_.empty() && out_.back().kind == PieceKind::Label && out_.back().end == pos))
      term(lx_.advice_phrases, PieceKind::Advice, false);
    if (auto [len, name] = point_at(pos, e); len > 0) offer({PieceKind::Point, len, name});
    return best;
  }

  // 飯後加重: a timing word that runs on into other words is when a symptom happens, not when
  // to take the medicine (飯後服, 飯後3g and 飯後 睡前 are).
  bool glued_to_words(std::size_t at, std::size_t e) const {
    const bool ideograph = at < e && is_ideograph(norm_[at]);
    if (!ideograph || std::u32string_view(U"服用吃各").find(norm_[at]) != std::u32string_view::npos) return false;
    return lx_.frequency_terms.longest_at(norm(0, e), at).length == 0 && counted_frequency_at(at, e).length == 0;
  }

  Match counted_frequency_at(std::size_t pos, std::size_t e) const {
    const std::u32string_view rest = norm(pos, e);
    for (const CountedFrequency& f : lx_.counted_frequencies) {
      if (!rest.starts_with(f.prefix)) continue;
      const Number n = read_number(norm_, pos + f.prefix.size(), e);
      const std::size_t after = pos + f.prefix.size() + n.length;
      if (n.length == 0 || !norm(after, e).starts_with(f.suffix)) continue;
      const FrequencyCode* code = n.known ? lx_.frequency_for_times(static_cast<int>(n.value)) : nullptr;
      std::size_t len = after + f.suffix.size() - pos;
      if (pos + len < e && norm_[pos + len] == U'服') ++len;  // 分兩次服
      return {PieceKind::Frequency, len, code ? utf8::decode(code->code) : std::u32string()};
    }
    return {};
  }

  Match acupuncture_at(std::size_t pos, std::size_t b, std::size_t e) const {
    const TermMatch m = lx_.acupuncture_terms.longest_at(norm(0, e), pos);
    if (m.length == 0) return {};
    const std::size_t after = pos + m.length;
    // 針: opens the needling like a heading.
    if (m.length == 1 && pos == b && after + 1 == e && (norm_[after] == U':' || norm_[after] == U'：'))
      return {PieceKind::AcuMethod, 2, lx_.acupuncture_methods[m.index]};
    // 針 alone is too common a character: it counts as a note of its own or before a point.
    if (m.length == 1 && !(pos == b && after == e) && point_at(after, e).first == 0) return {};
    const std::u32string& method = lx_.acupuncture_methods[m.index];
    // 留針20分, 電針15分鐘: the method with its time, kept as typed.
    const Number n = read_number(norm_, after, e);
    if (n.length > 0 && n.arabic)
      if (const TermMatch unit = lx_.minute_units.longest_at(norm(0, e), after + n.length); unit.length > 0) {
        const std::size_t len = m.length + n.length + unit.length;
        return {PieceKind::Retention, len, method};
      }
    return {PieceKind::AcuMethod, m.length, method};
  }

  Match number_at(std::size_t pos, std::size_t b, std::size_t e) const {
    std::size_t p = pos;
    if ((norm_[p] == U'共' || norm_[p] == U'各') && p + 1 < e) ++p;  // 共7日: the whole course; 各1g: each
    const bool times_sign = (norm_[p] == U'x' || norm_[p] == U'×') && (p == b || !is_ascii_letter(norm_[p - 1])) &&
                            p + 1 < e && is_digit(norm_[p + 1]);
    if (times_sign) ++p;
    // Inside a longer number, a date or a reading (3/2, 158/96), or an ordinal (第3天): no dose or time.
    if (p > 0 && (is_digit(norm_[p - 1]) || norm_[p - 1] == U'/' || norm_[p - 1] == U'第' || norm_[p - 1] == U'.')) return {};
    // 第一二天: a numeral inside a longer one is not a number of its own.
    if (p > b && is_chinese_numeral(norm_[p - 1]) && is_chinese_numeral(norm_[p])) return {};
    if (norm(0, p).ends_with(U"週期") || norm(0, p).ends_with(U"周期")) return {};
    const Number n = read_number(norm_, p, e);
    if (n.length == 0) return {};
    std::size_t q = p + n.length;
    while (q < e && utf8::is_space(norm_[q])) ++q;
    auto ascii_ends = [&](std::size_t at) { return at >= e || !is_ascii_letter(norm_[at]); };
    if (!times_sign)
      if (const TermMatch unit = lx_.dose_units.longest_at(norm(0, e), q); unit.length > 0) {
        const bool ascii = is_ascii_word(lx_.dose_units.term(unit.index));
        // 一錢半, 二錢半: the half after the unit belongs to the dose.
        const std::size_t end = q + unit.length + (q + unit.length < e && norm_[q + unit.length] == U'半' ? 1 : 0);
        if (!ascii || (n.arabic && ascii_ends(q + unit.length)))
          return {PieceKind::Dose, end - pos, orig(pos, end)};
      }
    // 炮薑五分: after a drug, 分 in Chinese numerals is a tenth of a 錢, not minutes.
    if (!times_sign && !n.arabic && n.known && !out_.empty() && out_.back().kind == PieceKind::Drug && q < e && norm_[q] == U'分')
      return {PieceKind::Dose, q + 1 - pos, orig(pos, q + 1)};
    // 歸脾湯5, 丹參 1: a bare number right after a drug is its dose in grams.
    const bool after_drug = !out_.empty() && out_.back().kind == PieceKind::Drug &&
                            (out_.back().end == pos || (pos == b && p + n.length == e));
    if (after_drug && !times_sign && n.arabic && p + n.length == q && (q == e || !is_ascii_letter(norm_[q])) &&
        lx_.time_unit_terms.longest_at(norm(0, e), q).length == 0)
      return {PieceKind::Dose, n.length, orig(pos, pos + n.length) + U"g"};
    // 3個月, 一個多月, 十餘年: the words between the number and the unit are kept with the unit.
    const std::size_t number_end = q;
    TermMatch unit = lx_.time_unit_terms.longest_at(norm(0, e), q);
    while (unit.length == 0 && q < e && (norm_[q] == U'個' || norm_[q] == U'多' || norm_[q] == U'餘' || norm_[q] == U'半'))
      unit = lx_.time_unit_terms.longest_at(norm(0, e), ++q);
    if (unit.length == 0) return {};
    if (q + unit.length < e && norm_[q + unit.length] == U'期') return {};  // 3 週期: a count of cycles
    const TimeUnit& u = lx_.time_units[unit.index];
    if (u.ascii && !(n.arabic && ascii_ends(q + unit.length))) return {};
    std::size_t end = q + unit.length;
    while (end < e && (norm_[end] == U'餘' || norm_[end] == U'半')) ++end;
    // 3-4天一次: how often, not how long.
    if (norm(end, e).starts_with(U"一次") || norm(end, e).starts_with(U"1次")) return {};
    // 3天前, 工作3小時後: when it began, not how long it has lasted.
    if (end < e && (norm_[end] == U'前' || norm_[end] == U'後')) return {PieceKind::Onset, end + 1 - pos, orig(pos, end + 1), -1, true};
    Match m{PieceKind::Duration, end - pos, orig(pos, end)};
    const bool exact = n.known && q == number_end && end == q + unit.length;  // nothing vague between
    if (exact && n.arabic) m.value = format_number(n.value) + U" " + lx_.time_units[unit.index].display;
    const double days = n.value * u.days;
    if (exact && u.days > 0 && days == std::floor(days)) m.days = static_cast<int>(days);
    return m;
  }

  // A region with the words that may follow it (腰部, 右膝關節).
  std::size_t region_length(std::size_t pos, std::size_t e) const {
    const TermMatch m = lx_.regions.longest_at(norm(0, e), pos);
    if (m.length == 0) return 0;
    std::size_t p = pos + m.length;
    if (p < e && norm_[p] == U'部') ++p;
    else if (norm(p, e).starts_with(U"關節")) p += 2;
    // 左肩（lt shoulder）: the words as typed stay with the region.
    if (p < e && norm_[p] == U'（' && norm_[e - 1] == U'）') p = e;
    return p - pos;
  }

  // A treatment region only next to a technique (理筋 右膝, 右膝理筋, 推拿 腰部 背部):
  // elsewhere 腰 or 右膝 is part of a complaint.
  Match region_at(std::size_t pos, std::size_t b, std::size_t e) const {
    const std::size_t side = kSides.find(norm_[pos]) != std::u32string_view::npos && pos + 1 < e && region_length(pos + 1, e) > 0 &&
                                     region_length(pos, e) == 0
                                 ? 1
                                 : 0;
    const std::size_t len = side + region_length(pos + side, e);
    if (len == 0) return {};
    // 肩背, 左腰臀: a run of regions named together is one site, its side before it.
    std::size_t run = len;
    while (pos + run < e && region_length(pos + run, e) > 0) run += region_length(pos + run, e);
    const bool after_technique =
        !out_.empty() && (out_.back().kind == PieceKind::Technique || out_.back().kind == PieceKind::Region ||
                          out_.back().kind == PieceKind::Aux ||
                          (out_.back().kind == PieceKind::Label && out_.back().value == U"傷科"));
    if (after_technique && (out_.back().end == pos || pos == b) && pos + run == e) return {PieceKind::Region, run, orig(pos, pos + run)};
    if (after_technique && out_.back().end == pos) return {PieceKind::Region, len, orig(pos, pos + len)};
    for (std::size_t p = pos + len; p < e;) {
      if (lx_.techniques.longest_at(norm(0, e), p).length > 0) return {PieceKind::Region, len, orig(pos, pos + len)};
      const std::size_t next = region_length(p, e);
      if (next == 0) return {};
      p += next;
    }
    return {};
  }

  // A side written apart from its point (後谿 rt, lt 腎俞, 委中 雙側) goes with that point, and a
  // needling time written apart (電針 15分) goes with the needling.
  void attach_to_points() {
    auto whole_note = [&](std::size_t i) {
      return (i == 0 || out_[i - 1].token != out_[i].token) && (i + 1 == out_.size() || out_[i + 1].token != out_[i].token);
    };
    auto side_at = [&](std::size_t i) {
      return out_[i].kind == PieceKind::Text && whole_note(i) && is_side_note(lx_, matching_form(out_[i].text));
    };
    // The doctor writes sides either before the points (lt 腎俞 lt 委中) or after them (後谿 rt
    // 風池 雙): the first side next to a point tells which, for the whole note.
    bool sides_first = false;
    for (std::size_t i = 0; i < out_.size(); ++i)
      if (side_at(i) && ((i > 0 && out_[i - 1].kind == PieceKind::Point) ||
                         (i + 1 < out_.size() && out_[i + 1].kind == PieceKind::Point))) {
        sides_first = i == 0 || out_[i - 1].kind != PieceKind::Point;
        break;
      }
    std::vector<Piece> kept;
    for (std::size_t i = 0; i < out_.size(); ++i) {
      Piece& p = out_[i];
      // R: 犢鼻/內膝眼, Acu L 肩髃 肩髎: a side with a colon, or between the needling's word and the
      // points, opens the list of points it applies to; it is written once, with the first.
      const std::u32string m = matching_form(p.text);
      const bool colon = m.size() > 1 && (m.back() == U':' || m.back() == U'：');
      const bool after_needling = !kept.empty() && (kept.back().kind == PieceKind::AcuMethod ||
                                                    (kept.back().kind == PieceKind::Label && kept.back().value == U"針灸"));
      if (p.kind == PieceKind::Text && whole_note(i) && (colon || after_needling) &&
          is_side_note(lx_, std::u32string_view(m).substr(0, m.size() - (colon ? 1 : 0))) && i + 1 < out_.size() &&
          out_[i + 1].kind == PieceKind::Point) {
        out_[i + 1].value += U"（" + p.text.substr(0, p.text.size() - (colon ? 1 : 0)) + U"）";
        continue;
      }
      if (side_at(i)) {
        Piece* before = kept.empty() ? nullptr : &kept.back();
        Piece* after = i + 1 < out_.size() ? &out_[i + 1] : nullptr;
        if (before && (before->kind != PieceKind::Point || before->token + 1 != p.token)) before = nullptr;
        if (after && (after->kind != PieceKind::Point || after->token != p.token + 1)) after = nullptr;
        Piece* point = sides_first ? (after ? after : before) : (before ? before : after);
        if (point) {
          point->value += U"（" + p.text + U"）";
          continue;
        }
      }
      if (p.kind == PieceKind::Text && whole_note(i) && !kept.empty() && kept.back().token + 1 == p.token &&
          (kept.back().kind == PieceKind::AcuMethod || kept.back().kind == PieceKind::Point ||
           kept.back().kind == PieceKind::Aux) && is_minutes(p)) {
        p.kind = PieceKind::Retention;
        p.value = U"留針";
      }
      kept.push_back(std::move(p));
    }
    out_ = std::move(kept);
    // 補腎 beside 散寒除濕: one verb–object pair among principles is a principle too.
    for (std::size_t i = 0; i < out_.size(); ++i) {
      const bool beside_principle = (i > 0 && out_[i - 1].kind == PieceKind::Principle && out_[i - 1].token + 1 == out_[i].token) ||
                                    (i + 1 < out_.size() && out_[i + 1].kind == PieceKind::Principle && out_[i].token + 1 == out_[i + 1].token);
      if (out_[i].kind == PieceKind::Text && whole_note(i) && beside_principle && is_method_pair(lx_, matching_form(out_[i].text)))
        out_[i].kind = PieceKind::Principle;
    }
  }

  // 20分鐘, 每次20分鐘, 共30min.
  bool is_minutes(const Piece& p) const {
    const std::u32string m = matching_form(p.text);
    std::size_t from = 0;
    for (std::u32string_view lead : {U"每次", U"共", U"約"})
      if (std::u32string_view(m).starts_with(lead)) from = lead.size();
    const Number n = read_number(m, from, m.size());
    return n.length > 0 && n.arabic && lx_.minute_units.longest_at(m, from + n.length).length == m.size() - from - n.length;
  }

  // Unrecognised text: split after 後 and after a cause of onset, then name what each part is.
  std::vector<Piece> classify_text() {
    std::vector<Piece> result;
    for (Piece& piece : out_) {
      if (piece.kind != PieceKind::Text) {
        result.push_back(std::move(piece));
        continue;
      }
      std::size_t start = 0;
      const std::u32string n = matching_form(piece.text);
      for (std::size_t i = 0; i < n.size(); ++i) {
        std::size_t cut = 0;
        // 飯後加重, 運動後喘: a circumstance and the change or symptom it brings are one phrase;
        // a cause of onset (搬重物後) stands apart from the complaint after it.
        const bool brings = lx_.course_words.longest_at(n, i + 1).length > 0 ||
                            (lx_.symptom_words.longest_at(n, i + 1).length > 0 && !lx_.onset_words.occurs_in(n.substr(start, i - start)));
        if (n[i] == U'後' && !brings) cut = i + 1;
        else if (const TermMatch m = lx_.onset_words.longest_at(n, i); m.length > 0) {
          cut = i + m.length;
          if (cut < n.size() && n[cut] == U'後') ++cut;
        }
        if (cut == 0 || cut >= n.size()) continue;
        result.push_back(classified(piece, start, cut));
        start = cut;
        i = cut - 1;
      }
      result.push_back(classified(piece, start, n.size()));
    }
    return result;
  }

  Piece classified(const Piece& whole, std::size_t from, std::size_t to) const {
    Piece part = whole;
    part.text = whole.text.substr(from, to - from);
    part.value = part.text;
    part.begin = whole.begin + from;
    part.end = whole.begin + to;
    const std::u32string n = matching_form(part.text);
    const bool timed = lx_.time_words.occurs_in(n);
    if (lx_.onset_words.occurs_in(n) || n.ends_with(U"後") || n.ends_with(U"前")) {
      part.kind = PieceKind::Onset;
      part.dated = timed;
    } else if (timed) {
      // 昨天 alone is how long; 昨天打籃球 says when and how it began.
      const TermMatch t = lx_.time_words.longest_at(n, 0);
      part.kind = t.length == n.size() ? PieceKind::Duration : PieceKind::Onset;
      part.named = part.kind == PieceKind::Duration;
      part.dated = !part.named;
    }
    return part;
  }

  const Lexicon& lx_;
  std::u32string orig_;
  std::u32string norm_;
  std::vector<Piece> out_;
  bool ear_clause_ = false;  // the notes are listing ear points
  PieceKind finding_mode_ = PieceKind::Text;  // after T: or P:, the findings they label
};

}  // namespace

std::vector<Piece> scan_notes(std::u32string_view notes) { return Scanner(notes).run(); }

bool mentions_duration(std::u32string_view text) {
  for (const Piece& p : scan_notes(text))
    if (p.kind == PieceKind::Duration || (p.kind == PieceKind::Onset && p.dated)) return true;
  return false;
}

}  // namespace corvane::domain
