#include "domain/draft_writer.h"

#include <algorithm>
#include <map>
#include <optional>

#include "domain/english_shorthand.h"
#include "domain/lexicon.h"
#include "domain/notes_scanner.h"
#include "domain/previous_record.h"
#include "domain/record_text.h"
#include "domain/scan/scan_text.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

const std::u32string missing_u32(missing_mark_u32);
// Closes a follow-up's complaint written from the change the notes state.
const std::u32string follow_up_complaint_end = U"，回診";

std::u32string join(const std::vector<std::u32string>& parts, std::u32string_view separator) {
  std::u32string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::u32string or_missing(const std::u32string& text) { return text.empty() ? missing_u32 : text; }

bool ends_with_colon(std::u32string_view text) { return text.ends_with(U':') || text.ends_with(U'：'); }

// The words a colon ends (f/u:, 刮痧:), without the colon that would leave them hanging.
std::u32string without_final_colon(std::u32string text) {
  if (ends_with_colon(text)) text.pop_back();
  return text;
}

// Full-width letters (ＴＩＤ) count as letters too.
bool has_ascii_letter(std::u32string_view text) {
  const std::u32string m = matching_form(text);
  return std::any_of(m.begin(), m.end(), support::utf8::is_ascii_letter);
}

// A normalised form (3 天) that would drop something the doctor typed (x3d, 2wk) gives way to
// the typed form: the record keeps the doctor's own words.
std::u32string with_typed(const std::u32string& display, const std::u32string& typed) {
  const std::u32string shown = matching_form(display);
  std::size_t at = 0;
  for (char32_t c : matching_form(typed)) {
    if (support::utf8::is_space(c)) continue;
    at = shown.find(c, at);
    if (at == std::u32string::npos) return typed;
    ++at;
  }
  return display;
}

void add_unique(std::vector<std::u32string>& list, const std::u32string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

bool has_kind(const std::vector<Piece>& pieces, std::initializer_list<PieceKind> kinds) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [&](const Piece& p) { return std::find(kinds.begin(), kinds.end(), p.kind) != kinds.end(); });
}

// 睡前2小時少喝水, 經前七天服: a note that runs a timing word, a time and other words together,
// with nothing between them, is one instruction in the doctor's words, neither a frequency nor a
// prescription's days.
std::vector<Piece> with_whole_instructions(std::u32string_view notes, std::vector<Piece> pieces) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t last = i;
    while (last + 1 < pieces.size() && pieces[last + 1].token == pieces[i].token &&
           pieces[last + 1].begin == pieces[last].end)
      ++last;
    bool timing = false, time = false, words = false, other = false;
    for (std::size_t j = i; j <= last; ++j) {
      const PieceKind k = pieces[j].kind;
      timing = timing || k == PieceKind::frequency || k == PieceKind::onset;
      time = time || k == PieceKind::duration;
      words = words || k == PieceKind::text;
      other = other ||
              (k != PieceKind::frequency && k != PieceKind::onset && k != PieceKind::duration && k != PieceKind::text);
    }
    if (timing && time && words && !other && pieces[last].kind == PieceKind::text) {
      // 睡前兩小時少喝水 still opens with when it is done.
      Piece whole = pieces[i];
      if (whole.kind != PieceKind::onset) whole.kind = PieceKind::text;
      whole.end = pieces[last].end;
      whole.text = std::u32string(notes.substr(whole.begin, whole.end - whole.begin));
      whole.value = whole.text;
      out.push_back(std::move(whole));
    } else {
      for (std::size_t j = i; j <= last; ++j) out.push_back(std::move(pieces[j]));
    }
    i = last + 1;
  }
  return out;
}

// A duration right after a bare follow-up note says when (回診 1週 → 1 週後回診); it is merged
// into that advice so it is read neither as a complaint's duration nor as a prescription's days.
std::vector<Piece> with_follow_up_times(std::u32string_view notes, std::vector<Piece> pieces) {
  const Lexicon& lx = lexicon();
  std::vector<Piece> out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& p = pieces[i];
    const bool timed_after = i + 1 < pieces.size() && pieces[i + 1].kind == PieceKind::duration;
    // f/u prn: as needed is when to come back, not how to take a medicine; f/u CD3: a cycle day
    // is when.
    if ((p.kind == PieceKind::frequency || p.kind == PieceKind::reading) && !out.empty() &&
        out.back().kind == PieceKind::advice && out.back().token + 1 == p.token &&
        lx.follow_up_words.occurs_in(matching_form(out.back().text)) && out.back().value.ends_with(U"）")) {
      out.back().value.insert(out.back().value.size() - 1, U" " + p.text);
      out.back().end = p.end;
      continue;
    }
    // 2w f/u: a time opening the clause of a bare follow-up word, apart from any prescription, says
    // when as well (腰痛 3天 f/u: a time written after other words is theirs).
    const auto prescribes = [](const Piece& q) {
      return q.kind == PieceKind::drug || q.kind == PieceKind::dose || q.kind == PieceKind::frequency;
    };
    if (p.kind == PieceKind::advice && !timed_after && !out.empty() && out.back().kind == PieceKind::duration &&
        !out.back().named && out.back().token + 1 == p.token && out.back().end + 1 == p.begin &&
        (out.size() < 2 ||
         (!prescribes(out[out.size() - 2]) &&
          notes.substr(out[out.size() - 2].end, out.back().begin - out[out.size() - 2].end).find_first_not_of(U' ') !=
              std::u32string_view::npos)) &&
        lx.follow_up_words.occurs_in(matching_form(p.text)) && !mentions_duration(matching_form(p.text)) &&
        p.value.ends_with(U"）") && p.value.find(U'（') != std::u32string::npos) {
      p.value.insert(p.value.find(U'（') + 1, out.back().text + U" ");
      p.begin = out.back().begin;
      out.pop_back();
    }
    if (p.kind == PieceKind::duration && !p.named && !out.empty()) {
      Piece& advice = out.back();
      const std::u32string written = matching_form(advice.text);
      if (advice.kind == PieceKind::advice && advice.token + 1 >= p.token && lx.follow_up_words.occurs_in(written) &&
          !mentions_duration(written)) {
        // f/u 1wk: English words keep the time inside their brackets as typed.
        if (advice.value.ends_with(U"）") && with_typed(p.value, p.text) != p.value)
          advice.value.insert(advice.value.size() - 1, U" " + p.text);
        else advice.value = p.value + U"後" + advice.value;
        advice.end = p.end;
        continue;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// 痛風病史 2年, 高血壓10年: how long a history line has held is part of it.
std::vector<Piece> with_history_durations(std::vector<Piece> pieces) {
  std::vector<Piece> out;
  for (Piece& p : pieces) {
    if (p.kind == PieceKind::duration && !out.empty() && out.back().kind == PieceKind::history &&
        out.back().token + 1 >= p.token) {
      out.back().end = p.end;
      out.back().text += U" " + p.text;
      continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// 產後3週, 術後2月: the time since an event says when the trouble began, not how long a
// complaint has lasted.
std::vector<Piece> with_times_since(std::vector<Piece> pieces) {
  std::vector<Piece> out;
  for (Piece& p : pieces) {
    if (p.kind == PieceKind::duration && !p.named && !out.empty()) {
      Piece& event = out.back();
      if (event.kind == PieceKind::onset && event.token == p.token && event.end == p.begin &&
          event.text.ends_with(U"後")) {
        event.text += p.text;
        event.value = event.text;
        event.end = p.end;
        event.dated = true;
        continue;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The sections a carrying phrase (續前方, 舌脈同前) brings from the previous record.
const std::vector<std::string>& carried_sections(const Piece& p) {
  const Lexicon& lx = lexicon();
  return lx.carried_sections[lx.carry_forward.longest_at(matching_form(p.text), 0).index];
}

bool carries_rest(const Piece& p) {
  const Lexicon& lx = lexicon();
  return lx.carries_rest[lx.carry_forward.longest_at(matching_form(p.text), 0).index];
}

bool carries_prescription(const Piece& p) {
  const auto& sections = carried_sections(p);
  return std::find(sections.begin(), sections.end(), "處方") != sections.end();
}

// 傷科, 傷科處置: the kind of treatment, not a 手法.
bool names_trauma_visit(const Piece& p) { return p.kind == PieceKind::technique && p.value.starts_with(U"傷科"); }

class DraftWriter {
 public:
  DraftWriter(std::u32string_view notes, const std::optional<std::string>& previous_record)
      : lx_(lexicon()),
        notes_(notes),
        previous_(previous_sections(previous_record)),
        pieces_(with_history_durations(
            with_times_since(with_follow_up_times(notes, with_whole_instructions(notes, scan_notes(notes)))))),
        used_(pieces_.size()) {}

  std::string write() {
    mark_visit_kind();
    mark_contexts();
    mark_label_scopes();
    mark_unnamed_patterns();
    collect_items();
    collect_untimed_labelled_complaint();
    collect_complaints();
    collect_labelled_complaint();
    collect_sections();
    return render();
  }

 private:
  struct Item {
    std::u32string name;
    std::u32string dose;
    bool shared = false;   // 杜仲 續斷 各1g: its dose is written once, after the last item
    bool applied = false;  // an external preparation, used as written
  };
  struct Complaint {
    std::u32string text;
    std::u32string duration;
    bool whole = false;  // the duration is inside the text
  };

  // 複診 (經痛回診) opening the notes says what this visit is, not when to come back; a follow-up's
  // notes say how the patient is doing since, which is history, not a new complaint.
  void mark_visit_kind() {
    auto names_visit = [&](const Piece& p) {
      // f/u: 睡眠改善: with a colon it labels how the patient is doing since.
      std::u32string m = without_final_colon(matching_form(p.text));
      if (const std::size_t gloss = m.rfind(U'（'); m.ends_with(U"）") && gloss != std::u32string::npos && gloss > 0)
        m.erase(gloss);
      std::size_t at = 0;
      const TermMatch w = lx_.follow_up_words.find(m, 0, &at);
      return p.kind == PieceKind::advice && w.length > 0 && at + w.length == m.size() && !mentions_duration(m);
    };
    if (!pieces_.empty() && names_visit(pieces_[0])) {
      pieces_[0].kind = PieceKind::text;
      used_[0] = true;
      // Everything the piece spans: a time merged into it (f/u 2wk) is the doctor's too.
      lists_["現病史"].push_back(
          without_final_colon(notes_.substr(pieces_[0].begin, pieces_[0].end - pieces_[0].begin)));
      follow_up_ = true;
    }
    follow_up_ = follow_up_ || has_kind(pieces_, {PieceKind::carry_forward});
  }

  // A duration after a drug, dose or frequency is the prescription's days; unrecognised text
  // after the treatment began goes with the treatment it follows rather than to the history.
  void mark_contexts() {
    bool prescribing = false, treating = false;
    after_treatment_.assign(pieces_.size(), false);
    // 飯後 平躺加重: before any drug, a timing word says when the trouble comes, not when to take
    // a medicine.
    // 菸齡20年 每天一包 舌紅: before any drug and any finding, an amount and how often are the
    // patient's story, not a prescription.
    bool examined = false;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      Piece& p = pieces_[i];
      examined = examined || p.kind == PieceKind::tongue_body || p.kind == PieceKind::tongue_coating ||
                 p.kind == PieceKind::pulse || p.kind == PieceKind::pattern || p.kind == PieceKind::principle;
      if (!examined && p.kind == PieceKind::frequency && !has_ascii_letter(p.text)) {
        p.kind = PieceKind::text;
        if (i + 1 < pieces_.size() && pieces_[i + 1].kind == PieceKind::dose) pieces_[i + 1].kind = PieceKind::text;
        continue;
      }
      // woke up stiff after AC all night: a frequency's letters inside English prose are a word of it.
      if (!examined && p.kind == PieceKind::frequency && inside_english_prose(i)) {
        p.kind = PieceKind::text;
        continue;
      }
      // 每天一包: an amount written onto how often (每…) it comes, in the same note.
      if (!examined && p.kind == PieceKind::dose && i > 0 && pieces_[i - 1].kind == PieceKind::text &&
          pieces_[i - 1].token == p.token && pieces_[i - 1].end == p.begin &&
          matching_form(pieces_[i - 1].text).starts_with(U"每")) {
        p.kind = PieceKind::text;
        continue;
      }
      if (p.kind == PieceKind::drug || p.kind == PieceKind::dose || p.kind == PieceKind::daily_total ||
          (p.kind == PieceKind::carry_forward && carries_prescription(p)))
        break;
      const FrequencyCode* code =
          p.kind == PieceKind::frequency ? lx_.frequency_code(support::utf8::encode(p.value)) : nullptr;
      if (code && code->times_a_day == 0 && !has_ascii_letter(p.text)) p.kind = PieceKind::text;
    }
    // 熱敷可緩 舌淡: notes run from the complaint to the advice, so an advice word before every
    // finding and treatment tells what eases the trouble, and is history.
    const auto assessed = std::find_if(pieces_.begin(), pieces_.end(), [](const Piece& p) {
      return p.kind != PieceKind::text && p.kind != PieceKind::advice && p.kind != PieceKind::duration &&
             p.kind != PieceKind::onset && p.kind != PieceKind::reading && p.kind != PieceKind::history &&
             p.kind != PieceKind::label;
    });
    if (assessed != pieces_.end())
      for (auto it = pieces_.begin(); it != assessed; ++it)
        if (it->kind == PieceKind::advice && !lx_.follow_up_words.occurs_in(matching_form(it->text)))
          it->kind = PieceKind::text;
    // 理筋 推拿 熱敷 貼膏布: an advice word between two items of the treatment was done in the
    // clinic, as a therapy of that treatment.
    for (std::size_t i = 1; i + 1 < pieces_.size(); ++i)
      if (pieces_[i].kind == PieceKind::advice && treats(pieces_[i - 1]) && treats(pieces_[i + 1]) &&
          !scan::has_digit(matching_form(pieces_[i].text)) && adjacent(i - 1, i) && adjacent(i, i + 1) &&
          !clause_break(i - 1, i) && !clause_break(i, i + 1))
        pieces_[i].kind = PieceKind::aux;
    last_treatment_ = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      if (treats(pieces_[i])) last_treatment_ = i;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      Piece& p = pieces_[i];
      switch (p.kind) {
        case PieceKind::drug:
        case PieceKind::dose:
        case PieceKind::daily_total:
        case PieceKind::frequency:
          prescribing = treating = true;
          break;
        case PieceKind::carry_forward:
          // 續前方 usually opens a follow-up's notes; how the patient is doing comes after it.
          prescribing = prescribing || carries_prescription(p);
          break;
        case PieceKind::duration:
          if (prescribing && !after_words_of_its_note(i)) p.kind = p.named ? PieceKind::text : PieceKind::days;
          break;
        case PieceKind::technique:
          // The word 傷科 only names the kind of visit; a complaint may still follow it.
          treating = treating || !names_trauma_visit(p);
          break;
        case PieceKind::pattern:
        case PieceKind::principle:
        case PieceKind::acu_method:
        case PieceKind::retention:
        case PieceKind::point:
        case PieceKind::aux:
        case PieceKind::region:
        case PieceKind::advice:
        case PieceKind::no_drug:
        case PieceKind::material:
          treating = true;
          break;
        default:
          break;
      }
      after_treatment_[i] = treating;
    }
  }

  bool inside_english_prose(std::size_t i) const {
    auto prose_word = [&](std::size_t j) {
      return pieces_[j].kind == PieceKind::text && support::utf8::is_ascii(pieces_[j].text) &&
             has_ascii_letter(pieces_[j].text);
    };
    auto spaced = [&](std::size_t a, std::size_t b) {
      return std::u32string_view(notes_).substr(pieces_[a].end, pieces_[b].begin - pieces_[a].end) == U" ";
    };
    return i > 0 && i + 1 < pieces_.size() && prose_word(i - 1) && prose_word(i + 1) && spaced(i - 1, i) &&
           spaced(i, i + 1);
  }

  // 植入前一週停藥: a time written after other words of its note counts back from them; it is no
  // prescription's days.
  bool after_words_of_its_note(std::size_t i) const {
    return i > 0 && pieces_[i - 1].token == pieces_[i].token && pieces_[i - 1].end == pieces_[i].begin &&
           (pieces_[i - 1].kind == PieceKind::text || pieces_[i - 1].kind == PieceKind::onset);
  }

  // A piece of the treatment itself: what is given or done, not a word about it.
  static bool treats(const Piece& p) {
    switch (p.kind) {
      case PieceKind::drug:
      case PieceKind::dose:
      case PieceKind::daily_total:
      case PieceKind::frequency:
      case PieceKind::days:
      case PieceKind::acu_method:
      case PieceKind::retention:
      case PieceKind::point:
      case PieceKind::aux:
      case PieceKind::technique:
      case PieceKind::region:
      case PieceKind::material:
        return true;
      default:
        return false;
    }
  }

  // 7天 化療當天停中藥, 雙太衝 西藥照常服: a run of words of their own after the last item of the
  // treatment, before the advice or the end, is what the doctor advises, unless a count or time
  // (每10天一次) or a side (膀胱經 雙側) in it qualifies the item it follows, or it follows a
  // therapy or an item still to be told where and how (刮痧 neck & upper back, 外用紫雲膏 局部塗擦).
  // 植入前一週停藥: a time counted from an event (前, 後) says when to do it, and belongs to the
  // advice as its words do.
  bool advice_after_treatment(std::size_t i) const {
    auto loose = [&](std::size_t j) {
      const PieceKind k = pieces_[j].kind;
      return k == PieceKind::text || k == PieceKind::onset || (k == PieceKind::duration && !used_[j]);
    };
    if (i <= last_treatment_ || !after_treatment_[i] || !loose(i)) return false;
    std::size_t first = i, last = i;
    while (first > last_treatment_ + 1 && loose(first - 1) && !clause_break(first - 1, first)) --first;
    while (last + 1 < pieces_.size() && loose(last + 1) && !clause_break(last, last + 1)) ++last;
    // 膠布貼壓 睡前按壓: the advice opens at its time; the words before it are advice of their own
    // only as any words after the treatment are.
    std::size_t event = first;
    while (event <= last && !(pieces_[event].kind == PieceKind::onset &&
                              pieces_[event].text.find_first_of(U"前後") != std::u32string::npos))
      ++event;
    const bool counted_from_an_event = event <= last && i >= event;
    if (counted_from_an_event) first = event;
    else last = std::min(last, event - 1);
    if (!counted_from_an_event)
      for (std::size_t j = first; j <= last; ++j)
        if (pieces_[j].kind != PieceKind::text) return false;
    const Piece& before = pieces_[first - 1];
    // 14d 睡前2小時少喝水: after the days that close the prescription, a count or a time qualifies
    // no item.
    const bool closes_prescription = before.kind == PieceKind::days;
    if (!counted_from_an_event &&
        ((before.token == pieces_[first].token && before.end == pieces_[first].begin) ||
         before.kind == PieceKind::drug || before.kind == PieceKind::aux || before.kind == PieceKind::acu_method ||
         before.kind == PieceKind::technique || before.kind == PieceKind::region))
      return false;
    if (!counted_from_an_event && last + 1 < pieces_.size()) {
      const PieceKind next = pieces_[last + 1].kind;
      if (next != PieceKind::advice && next != PieceKind::no_drug && next != PieceKind::diagnosis &&
          next != PieceKind::label && last + 1 != event)
        return false;
    }
    for (std::size_t j = first; j <= last; ++j) {
      const std::u32string m = matching_form(pieces_[j].text);
      if ((!counted_from_an_event && !closes_prescription &&
           (scan::has_digit(m) || std::any_of(m.begin(), m.end(), scan::is_chinese_numeral))) ||
          scan::has_any(m, scan::sides))
        return false;
    }
    return true;
  }

  // True when the notes between two pieces end a clause (；, 。, a full stop, a new line).
  bool clause_break(std::size_t before, std::size_t after) const {
    const std::u32string_view between =
        std::u32string_view(notes_).substr(pieces_[before].end, pieces_[after].begin - pieces_[before].end);
    return between.find_first_of(U";；。\n") != std::u32string_view::npos || between.starts_with(U". ");
  }

  // What a label names (hx, Rx:, 辨證：) holds until the next label or the end of the clause:
  // the words there the drafter cannot place otherwise go to the labelled section.
  void mark_label_scopes() {
    scope_.assign(pieces_.size(), {});
    std::string section;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i > 0 && clause_break(i - 1, i)) section.clear();
      const Piece& p = pieces_[i];
      if (p.kind == PieceKind::label) {
        // S: O: A: P: (the plan) name broad parts of a note (O: holds the exam as well as the
        // tongue): they place only what is recognised. T: and P: for the pulse label findings.
        std::u32string word = matching_form(p.text);
        while (!word.empty() && (word.back() == U':' || word.back() == U'：')) word.pop_back();
        const bool soap_letter = word == U"s" || word == U"o" || word == U"a" || (word == U"p" && p.value == U"治則");
        section = soap_letter ? std::string() : support::utf8::encode(p.value);
        continue;
      }
      // hx 巴金森氏症: a disease the history label names is the patient's past, not this visit's
      // diagnosis.
      if (section == "過去病史" && p.kind == PieceKind::diagnosis) {
        pieces_[i].kind = PieceKind::history;
        pieces_[i].value = U"過去病史";
      }
      // Dx 熱衰竭 刮痧 背部: a treatment after the diagnosis ends what the label names.
      const std::string own = natural_section(p);
      if (!own.empty() && own != section) section.clear();
      scope_[i] = section;
    }
  }

  // 脈沉細 肝腎不足 筋骨失養 補益肝腎: notes run from the findings to the pattern to the principle,
  // so a Chinese phrase of its own between the findings or the pattern and the principle names the
  // pattern, though the lexicon lacks it.
  void mark_unnamed_patterns() {
    auto diagnostic = [](PieceKind k) {
      return k == PieceKind::pulse || k == PieceKind::tongue_body || k == PieceKind::tongue_coating ||
             k == PieceKind::pattern;
    };
    auto unnamed = [&](std::size_t j) {
      const Piece& p = pieces_[j];
      const std::u32string m = matching_form(p.text);
      return p.kind == PieceKind::text && scope_[j].empty() && scan::whole_note(pieces_, j) &&
             std::all_of(m.begin(), m.end(), scan::is_ideograph) && m.size() >= 3 &&
             !std::any_of(m.begin(), m.end(), scan::is_chinese_numeral) && !lx_.symptom_words.occurs_in(m);
    };
    for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
      if (!unnamed(i) || !diagnostic(pieces_[i - 1].kind)) continue;
      std::size_t last = i;
      while (last + 1 < pieces_.size() && unnamed(last + 1)) ++last;
      if (last + 1 >= pieces_.size() || pieces_[last + 1].kind != PieceKind::principle) continue;
      for (std::size_t j = i; j <= last; ++j) pieces_[j].kind = PieceKind::pattern;
    }
  }

  // The section a recognised piece is written to; empty for words the drafter cannot place.
  static std::string natural_section(const Piece& p) {
    switch (p.kind) {
      case PieceKind::tongue_body:
      case PieceKind::tongue_coating:
        return "舌診";
      case PieceKind::pulse:
        return "脈診";
      case PieceKind::pattern:
        return "辨證";
      case PieceKind::principle:
        return "治則";
      case PieceKind::diagnosis:
        return "診斷";
      case PieceKind::drug:
      case PieceKind::dose:
      case PieceKind::daily_total:
      case PieceKind::no_drug:
      case PieceKind::frequency:
      case PieceKind::days:
        return "處方";
      case PieceKind::carry_forward:
        return carried_sections(p).front();
      case PieceKind::acu_method:
      case PieceKind::retention:
      case PieceKind::point:
        return "針灸";
      case PieceKind::aux:
      case PieceKind::material:
      case PieceKind::technique:
      case PieceKind::region:
        return "傷科";
      case PieceKind::advice:
        return "醫囑";
      case PieceKind::history:
        return support::utf8::encode(p.value);
      default:
        return {};
    }
  }

  bool adjacent(std::size_t before, std::size_t after) const {
    return pieces_[before].token == pieces_[after].token || pieces_[before].token + 1 == pieces_[after].token;
  }

  // Drugs with their doses; text right before a dose (元胡 1g) is a drug the lexicon lacks.
  void collect_items() {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      if (p.kind == PieceKind::drug) {
        items_.push_back({p.value, {}});
        used_[i] = true;
      } else if (p.kind == PieceKind::dose) {
        used_[i] = true;
        const bool after_drug = i > 0 && pieces_[i - 1].kind == PieceKind::drug && adjacent(i - 1, i);
        if (after_drug && items_.back().dose.empty()) {
          items_.back().dose = p.value;
          // 各1g: every undosed item listed right before takes the same dose.
          if (matching_form(p.text).starts_with(U"各"))
            for (std::size_t k = items_.size() - 1, j = i - 1; k-- > 0 && j-- > 0;) {
              if (pieces_[j].kind != PieceKind::drug || !items_[k].dose.empty() || !adjacent(j, j + 1)) break;
              items_[k].shared = true;
            }
        } else if (i > 0 && pieces_[i - 1].kind == PieceKind::text && !used_[i - 1] && adjacent(i - 1, i)) {
          items_.push_back({pieces_[i - 1].text, p.value});
          used_[i - 1] = true;
        } else {
          items_.push_back({{}, p.value});
        }
      }
    }
  }

  // `late` accepts a symptom written after the treatment (理筋右膝 膝痛).
  bool is_symptom(std::size_t i, bool late = false) const {
    return pieces_[i].kind == PieceKind::text && !used_[i] && (late || !after_treatment_[i]) &&
           lx_.symptom_words.occurs_in(matching_form(pieces_[i].text));
  }

  // Text a duration can follow as its complaint: unrecognised text, or a cause that is itself
  // the complaint (右踝扭傷 2天), but not an onset phrase (搬重物後).
  bool can_name_complaint(std::size_t i) const {
    const Piece& p = pieces_[i];
    if (used_[i] || after_treatment_[i]) return false;
    if (p.kind == PieceKind::text) return true;
    // 顏面神經麻痺 5天: a disease named with how long it has lasted is the complaint, unless the
    // notes already gave one (頭暈1週 高血壓 10年: then it is history).
    if (p.kind == PieceKind::diagnosis && complaints_.empty()) return !support::utf8::is_ascii(p.text);
    return p.kind == PieceKind::onset && !p.dated && !p.text.ends_with(U"後") && !p.text.ends_with(U"前");
  }

  bool spans_symptom(std::size_t first, std::size_t last) const {
    for (std::size_t j = first; j <= last; ++j)
      if (is_symptom(j)) return true;
    return false;
  }

  // 35-50天一行, 三四天一次: how many days go by between two times (一天七八次 counts times instead).
  static bool tells_how_often(std::u32string_view text) {
    const std::u32string m = matching_form(text);
    const bool counted =
        std::ranges::any_of(m, [](char32_t c) { return scan::is_digit(c) || scan::is_chinese_numeral(c); });
    return counted && (m.ends_with(U"天一次") || m.ends_with(U"天一行"));
  }

  // An ordinal (第5天) or one number of another (C3/6).
  static bool tells_a_place_in_a_course(std::u32string_view text) {
    const std::u32string m = matching_form(text);
    const std::size_t ordinal = m.find(U'第');
    if (ordinal != std::u32string::npos && ordinal + 1 < m.size() &&
        (scan::is_digit(m[ordinal + 1]) || scan::is_chinese_numeral(m[ordinal + 1])))
      return true;
    for (std::size_t i = 1; i + 1 < m.size(); ++i)
      if (m[i] == U'/' && scan::is_digit(m[i - 1]) && scan::is_digit(m[i + 1])) return true;
    return false;
  }

  // An age or a sex (58歲, 6y, 女性, G2P1) opens the notes without being the complaint.
  bool is_person_note(std::size_t i) const {
    return lx_.person_notes.longest_at(matching_form(pieces_[i].text), 0).length > 0 || is_age(pieces_[i].text);
  }

  // 58歲, 6y, 三歲半.
  static bool is_age(std::u32string_view t) {
    const scan::Number n = scan::read_number(t, 0, t.size());
    const std::u32string_view rest = t.substr(n.length);
    return n.length > 0 && n.length < 3 && n.known &&
           (rest.starts_with(U"歲") || (n.arabic && (rest == U"y" || rest == U"Y" || rest == U"yo")));
  }

  // hand pain, upper back tightness: English words joined by spaces are one phrase, never cut.
  bool english_phrase(std::size_t first, std::size_t last) const {
    for (std::size_t i = first; i <= last; ++i) {
      const std::u32string& t = pieces_[i].text;
      if (!support::utf8::is_ascii(t)) return false;
      if (i > first) {
        const std::u32string_view between =
            std::u32string_view(notes_).substr(pieces_[i - 1].end, pieces_[i].begin - pieces_[i - 1].end);
        if (between.find_first_not_of(U' ') != std::u32string_view::npos) return false;
      }
    }
    return true;
  }

  // True when some unrecognised note before the treatment lies outside pieces [first, last].
  bool history_besides(std::size_t first, std::size_t last) const {
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      if ((i < first || i > last) && !used_[i] && !after_treatment_[i] &&
          (pieces_[i].kind == PieceKind::text || pieces_[i].kind == PieceKind::onset))
        return true;
    return false;
  }

  bool can_open_complaint(std::size_t i) const { return can_name_complaint(i) && !is_person_note(i); }

  // A complaint is the text a duration is written onto (腰痛3天); otherwise the run of
  // unrecognised notes that leads up to the duration (偏頭痛 左側顳部 跳痛 反覆 2年), as typed.
  // Failing that, the nearest earlier symptom or a symptom right after it (x3d 腰痛). Without any
  // duration, the first note that can open a complaint. A duration with no complaint stays as typed
  // with the other unrecognised text.
  // c/o prep for FET, 2 failed transfers: with no duration anywhere to find the complaint by, the
  // first phrase the complaint's label names is the complaint, as typed.
  void collect_labelled_complaint() {
    if (!complaints_.empty()) return;
    if (const auto span = labelled_complaint_span()) take_labelled_complaint(*span);
  }

  // 主訴: 想戒菸 菸齡20年: the phrase right after the complaint's label is the complaint when no
  // time is written onto it; times later in the notes then tell the story.
  void collect_untimed_labelled_complaint() {
    const auto span = labelled_complaint_span(true);
    // c/o sore throat + 肩頸緊 x2d: English shorthand runs on to its time across marks and numbers.
    if (!span || span->first != first_labelled_piece() || support::utf8::is_ascii(pieces_[span->first].text)) return;
    // c/o 鼻塞 流清涕 打噴嚏 x3mo: a time standing on its own later in the clause closes the
    // complaint the label opens; one written onto other words (菸齡20年) is that story's.
    for (std::size_t j = span->second + 1; j < pieces_.size() && !clause_break(j - 1, j); ++j)
      if (pieces_[j].kind == PieceKind::duration && (scan::whole_note(pieces_, j) || j == span->second + 1)) return;
    take_labelled_complaint(*span);
  }

  std::size_t first_labelled_piece() const {
    std::size_t i = 0;
    while (i < pieces_.size() && scope_[i] != "主訴") ++i;
    return i;
  }

  // The first unplaced phrase the complaint's label names: one note, or English words joined by
  // spaces alone (prep for FET next cycle); with `one_note`, notes apart are not joined.
  std::optional<std::pair<std::size_t, std::size_t>> labelled_complaint_span(bool one_note = false) const {
    std::size_t first = 0;
    while (first < pieces_.size() &&
           (scope_[first] != "主訴" || pieces_[first].kind != PieceKind::text || used_[first]))
      ++first;
    if (first == pieces_.size()) return std::nullopt;
    std::size_t last = first;
    while (last + 1 < pieces_.size() && scope_[last + 1] == "主訴" && pieces_[last + 1].kind == PieceKind::text &&
           !used_[last + 1] &&
           std::u32string_view(notes_)
                   .substr(pieces_[last].end, pieces_[last + 1].begin - pieces_[last].end)
                   .find_first_not_of(U' ') == std::u32string_view::npos &&
           (!one_note || english_phrase(first, last + 1)))
      ++last;
    return std::pair{first, last};
  }

  void take_labelled_complaint(std::pair<std::size_t, std::size_t> span) {
    for (std::size_t j = span.first; j <= span.second; ++j) used_[j] = true;
    complaints_.push_back(
        {notes_.substr(pieces_[span.first].begin, pieces_[span.second].end - pieces_[span.first].begin), {}});
  }

  void collect_complaints() {
    dated_onset_ = std::any_of(pieces_.begin(), pieces_.end(),
                               [](const Piece& p) { return p.kind == PieceKind::onset && p.dated; });
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieces_[i].kind != PieceKind::duration) continue;
      // 女 45y: an age after who the patient is; hx HTN 10y: how long a history has held.
      const bool age = is_age(pieces_[i].text) && (i == 0 || is_person_note(i - 1));
      // T2DM x8y … c/o 口渴 3 mo: where a label names the complaint, a time outside it is history.
      const bool labelled_elsewhere = scope_[i] != "主訴" && !after_treatment_[i] &&
                                      std::find(scope_.begin(), scope_.end(), "主訴") != scope_.end();
      if (age || (!scope_[i].empty() && scope_[i] != "主訴") || labelled_elsewhere) {
        pieces_[i].kind = PieceKind::text;
        continue;
      }
      // 口乾 3個月 / DM 8年: once the complaint is stated, a disease held for a time is history.
      const std::u32string before = matching_form(pieces_[i - (i > 0 ? 1 : 0)].text);
      const bool disease = i > 0 && (pieces_[i - 1].kind == PieceKind::diagnosis ||
                                     (pieces_[i - 1].kind == PieceKind::text &&
                                      lx_.english_diseases.longest_at(before, 0).length == before.size()));
      if (!complaints_.empty() && disease && adjacent(i - 1, i)) {
        pieces_[i - 1].kind = PieceKind::history;
        pieces_[i - 1].value = U"過去病史";
        pieces_[i].kind = PieceKind::text;
        continue;
      }
      used_[i] = true;
      std::optional<std::pair<std::size_t, std::size_t>> span;
      // 腰痛3天: the words the duration is written onto, when they name a symptom; 頭痛 跳痛 反覆2年:
      // otherwise the run that leads up to them.
      if (i > 0 && can_name_complaint(i - 1) && pieces_[i - 1].token == pieces_[i].token &&
          (is_symptom(i - 1) || pieces_[i - 1].kind != PieceKind::text || i == 1 || !can_open_complaint(i - 2) ||
           !adjacent(i - 2, i - 1))) {
        span = {{i - 1, i - 1}};
        // 右膝退化性關節炎多年: the site typed onto the disease is part of the complaint.
        while (span->first > 0 && pieces_[span->first - 1].token == pieces_[i].token &&
               can_open_complaint(span->first - 1))
          --span->first;
      }
      if (!span && i > 0 && adjacent(i - 1, i)) {
        std::size_t first = i;
        // A reading inside the run (五十肩 左肩 外展60度 3個月) does not end it.
        auto opens = [&](std::size_t j) {
          return can_open_complaint(j) || (pieces_[j].kind == PieceKind::reading && !used_[j] && j > 0 &&
                                           can_open_complaint(j - 1) && adjacent(j - 1, j));
        };
        // A complaint is told within one clause: the run never reaches back across a ；, nor across
        // words that tell where a course stands (C3/6, 打完第5天): that is the story, not the symptom.
        while (first > 0 && opens(first - 1) && (first == i || adjacent(first - 1, first)) &&
               !clause_break(first - 1, first) &&
               !(pieces_[first - 1].kind == PieceKind::text && tells_a_place_in_a_course(pieces_[first - 1].text)))
          --first;
        if (first < i) span = {{first, i - 1}};
      }
      for (std::size_t j = i; !span && j-- > 0;)
        if (is_symptom(j)) span = {{j, j}};
      if (!span && i + 1 < pieces_.size() && is_symptom(i + 1) && adjacent(i, i + 1)) span = {{i + 1, i + 1}};
      // The history keeps what leads up to the complaint (口乾口苦 咽痛 5天); words that only qualify
      // the last symptom stay with it (胃脹 飯後加重 1週).
      if (span && span->first < span->second && !history_besides(span->first, span->second) &&
          !english_phrase(span->first, span->second)) {
        // 右膝痛 上下樓梯時痛 2月: a symptom under a circumstance (時, 後, 夜間) qualifies the one
        // before it.
        auto qualifies = [&](std::size_t j) {
          const std::u32string m = matching_form(pieces_[j].text);
          return m.find_first_of(U"時後") != std::u32string::npos || lx_.course_words.occurs_in(m) ||
                 lx_.time_words.occurs_in(m);
        };
        std::size_t last_symptom = span->second;
        while (last_symptom > span->first && (!is_symptom(last_symptom) || qualifies(last_symptom))) --last_symptom;
        span->first = is_symptom(last_symptom) ? last_symptom : span->second;
      }
      // 潮熱盜汗 半年 停經一年, 失眠 一個半月 入睡需１小時以上: once a complaint is stated, or at a
      // follow-up (回診 C4 打完 1週), a time makes a complaint only when it qualifies a symptom;
      // otherwise it tells the story, whole with its words.
      if (span && (!complaints_.empty() || follow_up_) && !spans_symptom(span->first, span->second)) span.reset();
      // 停避孕1年未孕: words after the duration in the same note finish the complaint, which then
      // stays whole as typed.
      if (span && span->second + 1 == i && i + 1 < pieces_.size() && pieces_[i + 1].kind == PieceKind::text &&
          !used_[i + 1] && pieces_[i + 1].token == pieces_[i].token && pieces_[i + 1].begin == pieces_[i].end &&
          pieces_[i - 1].token == pieces_[i].token) {
        for (std::size_t j = span->first; j <= i + 1; ++j) used_[j] = true;
        const std::size_t from = pieces_[span->first].begin, to = pieces_[i + 1].end;
        complaints_.push_back({notes_.substr(from, to - from), {}, true});
        continue;
      }
      if (span) {
        // 五十肩 左肩 外展60度 3個月: a named reading the run passes over is a finding of the history;
        // the complaint keeps the words around it, and a bare value (發燒 38.5度) that qualifies them.
        // English words stay one phrase (wt gain 8kg).
        const bool whole_phrase = english_phrase(span->first, span->second);
        std::u32string text;
        for (std::size_t j = span->first, last_kept = span->first; j <= span->second; ++j) {
          if (pieces_[j].kind == PieceKind::reading && !whole_phrase &&
              !scan::is_digit(matching_form(pieces_[j].text)[0]))
            continue;
          // 月經延後 35-50天一行 x半年, 便秘 / 三四天一次: how often it comes is a finding of the
          // history as well.
          if (pieces_[j].kind == PieceKind::text && !whole_phrase && j != span->first &&
              tells_how_often(pieces_[j].text))
            continue;
          if (!text.empty())
            text += j == last_kept + 1
                        ? notes_.substr(pieces_[last_kept].end, pieces_[j].begin - pieces_[last_kept].end)
                        : U" ";
          text += pieces_[j].text;
          used_[j] = true;
          last_kept = j;
        }
        complaints_.push_back({text, with_typed(pieces_[i].value, pieces_[i].text)});
      } else {
        pieces_[i].kind = PieceKind::text;
        used_[i] = false;
        // 頭暈1週 高血壓 10年: a disease held for years beside the complaint is history.
        if (i > 0 && pieces_[i - 1].kind == PieceKind::diagnosis && adjacent(i - 1, i) &&
            !support::utf8::is_ascii(pieces_[i - 1].text)) {
          pieces_[i - 1].kind = PieceKind::history;
          pieces_[i - 1].value = U"過去病史";
        }
      }
    }
    if (complaints_.empty() && follow_up_ && !previous_.empty()) complain_of_the_change();
    if (!complaints_.empty() || follow_up_) {
      attach_side_to_complaint();
      return;
    }
    // 噁心 食慾差 倦怠: symptoms typed one after another with spaces alone are one complaint.
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      if (can_open_complaint(i) && (pieces_[i].kind == PieceKind::onset || is_symptom(i))) {
        std::size_t last = i;
        while (last + 1 < pieces_.size() && is_symptom(last + 1) &&
               notes_.substr(pieces_[last].end, pieces_[last + 1].begin - pieces_[last].end).find_first_not_of(U' ') ==
                   std::u32string::npos)
          ++last;
        for (std::size_t j = i; j <= last; ++j) used_[j] = true;
        complaints_.push_back({notes_.substr(pieces_[i].begin, pieces_[last].end - pieces_[i].begin), {}});
        return;
      }
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      if (is_symptom(i, true)) {
        used_[i] = true;
        complaints_.push_back({pieces_[i].text, {}});
        return;
      }
    // 7歲男，遺尿，每週四五晚…舌淡: notes run from the complaint to the findings, so with no time
    // and no symptom word, the first words of their own before the findings are the complaint.
    const auto findings = std::find_if(pieces_.begin(), pieces_.end(), [](const Piece& p) {
      return p.kind == PieceKind::tongue_body || p.kind == PieceKind::tongue_coating || p.kind == PieceKind::pulse;
    });
    if (findings == pieces_.end() || first_labelled_piece() < pieces_.size()) return;  // the label chooses it
    for (std::size_t i = 0; i < static_cast<std::size_t>(findings - pieces_.begin()); ++i)
      if (pieces_[i].kind == PieceKind::text && can_open_complaint(i) && scope_[i].empty() &&
          !support::utf8::is_ascii(pieces_[i].text)) {
        used_[i] = true;
        complaints_.push_back({pieces_[i].text, {}});
        return;
      }
  }

  // A follow-up's complaint is how the last one has changed (頭痛改善，睡眠改善，回診); the words stay
  // in the history as well, and no duration is made up for them.
  void complain_of_the_change() {
    for (std::size_t i = 0; i < pieces_.size(); ++i)
      if (is_symptom(i) || (pieces_[i].kind == PieceKind::text && !used_[i] && !after_treatment_[i] &&
                            lx_.course_words.occurs_in(matching_form(pieces_[i].text)))) {
        complaints_.push_back({pieces_[i].text + follow_up_complaint_end, {}, true});
        return;
      }
  }

  // tid pc: a count and the timing typed right after it are one instruction (每日三次飯後（TID PC）).
  std::optional<std::u32string> with_timing(std::size_t i) const {
    if (i == 0 || frequencies_.empty()) return {};
    const Piece &count = pieces_[i - 1], &timing = pieces_[i];
    if (count.kind != PieceKind::frequency || count.token + 1 != timing.token || !has_ascii_letter(count.text) ||
        !has_ascii_letter(timing.text) || frequencies_.back() != frequency_display(count))
      return {};
    const FrequencyCode* times = lx_.frequency_code(support::utf8::encode(count.value));
    const FrequencyCode* when = lx_.frequency_code(support::utf8::encode(timing.value));
    if (!times || !when || times->times_a_day == 0 || when->times_a_day != 0) return {};
    return times->display + when->display + U"（" + count.value + U" " + timing.value + U"）";
  }

  // 腰痛3天 搬重物後 左側: a side written on its own, before the treatment, is the complaint's
  // when there is one complaint without a side.
  void attach_side_to_complaint() {
    if (complaints_.size() != 1 || lx_.side_words.occurs_in(matching_form(complaints_[0].text))) return;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      const bool alone =
          (i == 0 || pieces_[i - 1].token != p.token) && (i + 1 == pieces_.size() || pieces_[i + 1].token != p.token);
      const std::u32string m = matching_form(p.text);
      if (p.kind != PieceKind::text || used_[i] || after_treatment_[i] || !alone || m.size() > 2 ||
          lx_.side_words.longest_at(m, 0).length == 0 || (m.size() == 2 && m[1] != U'側'))
        continue;
      used_[i] = true;
      complaints_[0].text = p.text + complaints_[0].text;
      return;
    }
  }

  void collect_sections() {
    const bool trauma = has_kind(pieces_, {PieceKind::technique});
    // Moxibustion, cupping or 刮痧 alone are written where needling would be.
    const bool acupuncture = has_kind(pieces_, {PieceKind::acu_method, PieceKind::point, PieceKind::retention}) ||
                             (!trauma && has_kind(pieces_, {PieceKind::aux}));
    std::vector<std::u32string> tongue_body, tongue_coating, acu_methods, acu_therapies, acu_extras, techniques,
        trauma_extras;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      switch (p.kind) {
        case PieceKind::text:
        case PieceKind::onset:
        case PieceKind::reading:
          if (!used_[i] && !carry_labelled(i)) add_leftover(i, acupuncture);
          break;
        case PieceKind::material:
          // 外洗 苦參 黃柏 煎水: with no procedure to apply it, an external preparation is an item of
          // the prescription, used as written rather than dosed.
          if (!acupuncture && !trauma) {
            items_.push_back({p.text, {}, false, true});
            break;
          }
          // Beside both needling and 傷科, what is applied goes with the one it follows.
          (acupuncture && !(trauma && treatment_section_before(i, acupuncture, true) == "傷科") ? acu_extras
                                                                                                : trauma_extras)
              .push_back(p.text);
          break;
        case PieceKind::tongue_body:
          tongue_body.push_back(p.value);
          break;
        case PieceKind::tongue_coating:
          tongue_coating.push_back(p.value);
          break;
        case PieceKind::pulse:
          lists_["脈診"].push_back(p.value);
          break;
        case PieceKind::pattern:
          add_unique(lists_["辨證"], p.value);
          break;
        case PieceKind::principle:
          add_unique(lists_["治則"], p.value);
          break;
        case PieceKind::frequency:
          if (const auto both = with_timing(i)) frequencies_.back() = *both;
          else add_unique(frequencies_, frequency_display(p));
          break;
        case PieceKind::daily_total:
          totals_.push_back(p.text);
          break;
        case PieceKind::no_drug:
          lists_["處方"].push_back(p.text);
          break;
        case PieceKind::days:
          days_.push_back(p.text);
          break;
        case PieceKind::acu_method:
          if (p.value != U"留針") add_unique(acu_methods, p.value);
          else acu_extras.push_back(p.text);
          break;
        case PieceKind::retention:
          if (p.value != U"留針") add_unique(acu_methods, p.value);
          acu_extras.push_back(p.text);
          break;
        case PieceKind::point:
          add_unique(lists_["穴位"], p.value);
          break;
        case PieceKind::aux: {
          // 刮痧: 頸背: the colon that labelled the sites is the record's own to write.
          const std::u32string name = without_final_colon(p.text);
          // Beside both needling and 傷科, a therapy goes with the one it follows.
          if (acupuncture && !(trauma && treatment_section_before(i, acupuncture, true) == "傷科")) {
            acu_therapies.push_back(name);
            acu_extras.push_back(name);
          } else {
            trauma_extras.push_back(name);
          }
          break;
        }
        case PieceKind::technique:
          if (!names_trauma_visit(p)) add_unique(techniques, p.value);
          else if (p.value != U"傷科") trauma_extras.push_back(p.text);  // 傷科處置: keep the doctor's words
          break;
        case PieceKind::region:
          add_unique(lists_["部位"], p.value);
          break;
        case PieceKind::advice:
          lists_["醫囑"].push_back(p.value);
          break;
        case PieceKind::history:
          add_leftover(i, acupuncture, support::utf8::encode(p.value));
          break;
        // A disease that is also the complaint (顏面神經麻痺 5天) is the diagnosis too.
        case PieceKind::diagnosis:
          // frozen shoulder M75.01: a code right after the disease's name in its clause stays with it.
          if (i > 0 && last_leftover_ == i - 1 && last_section_ == "診斷" && !clause_break(i - 1, i) &&
              !lists_["診斷"].empty())
            lists_["診斷"].back() += notes_.substr(pieces_[i - 1].end, pieces_[i].begin - pieces_[i - 1].end) + p.value;
          else lists_["診斷"].push_back(p.value);
          break;
        case PieceKind::carry_forward:
          carry(i, acupuncture);
          break;
        case PieceKind::label:
        case PieceKind::drug:
        case PieceKind::dose:
        case PieceKind::duration:
          break;
      }
    }
    carry_the_rest();
    bodies_["主訴"] = complaint_body();
    bodies_["現病史"] = join(lists_["現病史"], U"，");
    // A carried tongue is complete: what the visit adds needs no marker for the other half.
    if (carried_.contains("舌診")) {
      tongue_body.insert(tongue_body.end(), tongue_coating.begin(), tongue_coating.end());
      bodies_["舌診"] = join(tongue_body, U"，");
    } else {
      bodies_["舌診"] = tongue_text(tongue_body, tongue_coating);
    }
    bodies_["脈診"] = join(lists_["脈診"], U"，");
    bodies_["辨證"] = join(lists_["辨證"], U"、");
    bodies_["治則"] = join(lists_["治則"], U"、");
    if (carried_.contains("處方")) bodies_["處方"] = carried_prescription();
    else if (has_kind(pieces_, {PieceKind::drug, PieceKind::dose, PieceKind::daily_total, PieceKind::frequency,
                                PieceKind::days}) ||
             (!acupuncture && !trauma && !carried_.contains("針灸") && !carried_.contains("傷科")))
      bodies_["處方"] = prescription_text();
    if (!lists_["處方"].empty()) {
      std::u32string& rx = bodies_["處方"];
      if (!rx.empty()) rx += U"，";
      rx += join(lists_["處方"], U"，");
    }
    if (acupuncture) {
      // Needling names the method and the points; a therapy alone (艾灸：關元, 刮痧：背部) names
      // itself and where it was applied; beside needling it is one more item.
      std::vector<std::u32string> sites = lists_["穴位"];
      if (!trauma) sites.insert(sites.end(), lists_["部位"].begin(), lists_["部位"].end());
      std::u32string method = acu_methods.empty() ? U"穴位" : join(acu_methods, U"、");
      if (acu_methods.empty() && !acu_therapies.empty()) {
        method = join(acu_therapies, U"、");
        // 刮痧 neck & upper back: a therapy alone may say where in the doctor's own words.
        if (const auto words = leftovers_.find("針灸"); sites.empty() && words != leftovers_.end()) {
          sites = words->second;
          leftovers_.erase(words);
          if (sites.front().starts_with(U":") || sites.front().starts_with(U"：")) sites.front().erase(0, 1);
        }
        std::erase_if(acu_extras, [&](const std::u32string& e) {
          return std::find(acu_therapies.begin(), acu_therapies.end(), e) != acu_therapies.end();
        });
      }
      std::u32string body = method + U"：" + or_missing(join(sites, U"、"));
      for (const auto& extra : acu_extras) body += U"，" + extra;
      bodies_["針灸"] = body;
    }
    if (trauma) {
      std::u32string body =
          U"手法：" + or_missing(join(techniques, U"、")) + U"；部位：" + or_missing(join(lists_["部位"], U"、"));
      for (const auto& extra : trauma_extras) body += U"，" + extra;
      bodies_["傷科"] = body;
    }
    bodies_["醫囑"] = join(lists_["醫囑"], U"，");
    if (!lists_["診斷"].empty()) bodies_["診斷"] = join(lists_["診斷"], U"，");
    for (const auto& [section, words] : leftovers_) {
      std::u32string& body = bodies_[section];
      body += (body.empty() ? U"" : U"，") + join(words, U"，");
    }
    for (const auto& [section, words] : carried_) {
      if (section == "處方") continue;
      std::u32string& body = bodies_[section];
      body = carried_text(section) + (body.empty() ? U"" : U"，" + body);
    }
  }

  // 舌脈同前, 針同前: each section the words carry that the previous record holds is copied from
  // it; words that carry nothing the record holds stay the doctor's own, in the history.
  void carry(std::size_t i, bool acupuncture) {
    bool carried = false;
    const bool rest = carries_rest(pieces_[i]);
    for (const std::string& section : carried_sections(pieces_[i]))
      if (previous_.contains(section)) {
        (rest ? rest_ : carried_)[section].push_back(pieces_[i].text);
        carried = true;
      }
    if (!carried) add_leftover(i, acupuncture, "現病史");
  }

  // 舌：同前 carries the labelled section as 舌同前 would; a section of this visit's own is never
  // carried, and its 同前 stays for the gap check to ask about.
  bool carry_labelled(std::size_t i) {
    const std::string& section = scope_[i];
    const std::u32string m = matching_form(pieces_[i].text);
    if (!previous_.contains(section) || of_this_visit(section) ||
        lx_.same_as_before.longest_at(m, 0).length != m.size())
      return false;
    carried_[section].push_back(pieces_[i].text);
    return true;
  }

  // 餘同前 carries the sections the notes neither give nor carry by name.
  void carry_the_rest() {
    for (auto& [section, words] : rest_)
      if (!carried_.contains(section) && !notes_give(section)) carried_[section] = std::move(words);
  }

  // True when the notes hold something of their own for the section. Herbs added (加葛根 1g) or
  // new days change the previous prescription rather than replace it.
  bool notes_give(const std::string& section) const {
    if (leftovers_.contains(section) && section != "處方") return true;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      if (p.kind == PieceKind::carry_forward || p.kind == PieceKind::label || natural_section(p) != section) continue;
      if (section == "處方" && p.kind != PieceKind::drug) continue;
      if (section == "處方" && added_drug(i)) continue;
      return true;
    }
    return false;
  }

  // 加葛根: a drug written right after 加 is added to the prescription carried forward.
  bool added_drug(std::size_t i) const {
    const Piece& p = pieces_[i];
    const std::u32string_view before = std::u32string_view(notes_).substr(0, p.begin);
    return before.ends_with(U"加") || matching_form(p.text).starts_with(U"加");
  }

  // The previous record's text of a carried section, marked with the doctor's words so the record
  // shows where it came from.
  std::u32string carried_text(const std::string& section) const {
    std::u32string text = previous_.at(section);
    for (const std::u32string& words : carried_.at(section)) text += U"（" + words + U"）";
    return text;
  }

  // The section of the treatment a leftover follows in its clause (每次20分鐘 after 艾灸, 外敷
  // 消腫散 after 理筋): the words go with what they qualify.
  // `applied`: the piece is itself a therapy or a material (理筋 熱敷 貼膏布), which follows the
  // treatment past any advice word between.
  std::string treatment_section_before(std::size_t i, bool acupuncture, bool applied = false) const {
    for (std::size_t j = i; j-- > 0 && !clause_break(j, j + 1);) {
      switch (pieces_[j].kind) {
        case PieceKind::acu_method:
        case PieceKind::point:
        case PieceKind::retention:
          return "針灸";
        case PieceKind::aux:
        case PieceKind::material:
          // 熱敷 貼膏布: therapies in a row go with the treatment the first one follows.
          if (applied) continue;
          return acupuncture ? "針灸" : "傷科";
        case PieceKind::region:
          return has_kind(pieces_, {PieceKind::technique}) || !acupuncture ? "傷科" : "針灸";
        case PieceKind::technique:
          return "傷科";
        case PieceKind::drug:
        case PieceKind::dose:
        case PieceKind::frequency:
        case PieceKind::days:
          return "處方";
        case PieceKind::advice:
          if (applied) continue;
          return "醫囑";
        case PieceKind::text:
        case PieceKind::onset:
        case PieceKind::reading:
          continue;
        default:
          return "現病史";
      }
    }
    return "現病史";
  }

  // Unrecognised text keeps its own words, in the section its label names, with the treatment it
  // follows, or else in the history. Consecutive leftovers are rejoined with whatever separated
  // them in the notes (BP 130/80 stays as typed).
  // The section of what follows the words ending with a colon that the leftover at i leads up to
  // (its words joined by spaces alone); empty when there are none.
  std::string section_labelled_by_colon(std::size_t i, bool acupuncture) const {
    std::size_t j = i;
    while (!ends_with_colon(pieces_[j].text) && j + 1 < pieces_.size() && pieces_[j + 1].kind == PieceKind::text &&
           std::u32string_view(notes_)
                   .substr(pieces_[j].end, pieces_[j + 1].begin - pieces_[j].end)
                   .find_first_not_of(U' ') == std::u32string_view::npos)
      ++j;
    if (!ends_with_colon(pieces_[j].text) || j + 1 >= pieces_.size()) return {};
    const Piece& next = pieces_[j + 1];
    if (next.kind == PieceKind::aux || next.kind == PieceKind::material) return acupuncture ? "針灸" : "傷科";
    return natural_section(next);
  }

  void add_leftover(std::size_t i, bool acupuncture, std::string section = {}) {
    // 藥物過敏 penicillin, 糖尿病史5年 服 metformin: what follows a history line in its clause is
    // still that line.
    const bool history_goes_on = i > 0 && last_leftover_ == i - 1 && in_history_line_ && !clause_break(i - 1, i) &&
                                 pieces_[i - 1].token + 1 >= pieces_[i].token && pieces_[i].kind != PieceKind::reading;
    if (section.empty() && history_goes_on) section = last_section_;
    in_history_line_ = pieces_[i].kind == PieceKind::history || history_goes_on;
    if (section.empty()) section = scope_[i];
    // cupping only: 走罐: words the doctor ends with a colon label what follows them, and are
    // written there, without the colon that would leave them hanging.
    std::u32string text = without_final_colon(pieces_[i].text);
    if (const std::string labelled = section_labelled_by_colon(i, acupuncture); !labelled.empty()) section = labelled;
    // A reading (BP 130/80) is a finding of the history wherever it was typed.
    if ((section.empty() || section == "主訴") && advice_after_treatment(i)) section = "醫囑";
    if (section.empty() || section == "主訴")
      section = after_treatment_[i] && pieces_[i].kind != PieceKind::reading ? treatment_section_before(i, acupuncture)
                                                                             : "現病史";
    // The diagnoses keep the order they were typed in, named or coded.
    auto& list = section == "診斷" ? lists_["診斷"] : leftovers_[section];
    const bool continues = i > 0 && last_leftover_ == i - 1 && last_section_ == section && !clause_break(i - 1, i);
    last_section_ = section;
    if (continues && !list.empty())
      list.back() += notes_.substr(pieces_[i - 1].end, pieces_[i].begin - pieces_[i - 1].end) + text;
    else list.push_back(text);
    last_leftover_ = i;
  }

  std::u32string complaint_body() const {
    std::vector<std::u32string> parts;
    for (const Complaint& c : complaints_)
      parts.push_back((c.text.empty() ? missing_u32 : c.text) +
                      ((c.duration.empty() && dated_onset_) || c.whole ? U"" : U" " + or_missing(c.duration)));
    return join(parts, U"，");
  }

  // 舌質 and 舌苔 are separate required items: the missing one gets its own marker.
  static std::u32string tongue_text(std::vector<std::u32string> body, const std::vector<std::u32string>& coating) {
    if (body.empty() && coating.empty()) return {};
    if (body.empty()) body.push_back(U"舌" + missing_u32);
    body.insert(body.end(), coating.begin(), coating.end());
    if (coating.empty()) body.push_back(U"苔" + missing_u32);
    return join(body, U"，");
  }

  // 續前方: the previous record's prescription, then whatever this visit adds or changes
  // (加杜仲 1g, 14天) as written.
  std::u32string carried_prescription() const {
    std::u32string text = carried_text("處方");
    std::vector<std::u32string> added;
    for (const Item& item : items_) added.push_back(item_text(item));
    if (!added.empty()) text += U"，" + join(added, U"、");
    for (const auto* list : {&totals_, &frequencies_, &days_})
      if (!list->empty()) text += U"，" + join(*list, U"，");
    return text;
  }

  // 外用紫雲膏: a preparation for the skin is applied, not taken by the gram; 去香附: an item taken
  // out of the prescription is given at no dose.
  static std::u32string item_text(const Item& item) {
    const bool undosed = item.name.starts_with(U"外用") || item.name.starts_with(U"去") || item.name.starts_with(U"停");
    if ((undosed && item.dose.empty()) || item.shared || item.applied) return item.name;
    return or_missing(item.name) + U" " + or_missing(item.dose);
  }

  std::u32string prescription_text() const {
    if (items_.empty() && totals_.empty() && frequencies_.empty() && days_.empty()) return {};
    std::vector<std::u32string> items;
    for (const Item& item : items_) items.push_back(item_text(item));
    std::u32string text = or_missing(join(items, U"、"));
    text += U"，";
    if (!totals_.empty()) text += join(totals_, U"，") + U"，";
    text += or_missing(join(frequencies_, U"，"));
    text += U"，";
    text += days_.empty() ? missing_u32 + U"天" : join(days_, U"，");
    return text;
  }

  std::string render() const {
    std::string out;
    for (const SectionName& section : record_sections()) {
      const auto body = bodies_.find(section.name);
      const bool always = section.written == Written::always;
      if (body == bodies_.end() && !always) continue;
      if (!out.empty()) out += '\n';
      out +=
          heading(section.name) + support::utf8::encode(body == bodies_.end() ? missing_u32 : or_missing(body->second));
    }
    return out;
  }

  const Lexicon& lx_;
  std::u32string notes_;
  std::map<std::string, std::u32string> previous_;  // the previous record's sections that can be carried
  std::vector<Piece> pieces_;
  std::optional<std::size_t> last_leftover_;
  std::string last_section_;
  bool in_history_line_ = false;    // the last leftover belongs to a history line
  std::vector<std::string> scope_;  // by piece: the section a label before it names, or empty
  std::map<std::string, std::vector<std::u32string>> leftovers_;
  bool follow_up_ = false;
  bool dated_onset_ = false;
  std::vector<bool> used_;
  std::vector<bool> after_treatment_;
  std::size_t last_treatment_ = 0;  // the last piece of the treatment itself
  std::vector<Item> items_;
  std::vector<Complaint> complaints_;
  std::vector<std::u32string> frequencies_, days_, totals_;
  std::map<std::string, std::vector<std::u32string>> carried_;  // section: the words that carry it
  std::map<std::string, std::vector<std::u32string>> rest_;     // section: 餘同前, when the notes leave it out
  std::map<std::string, std::vector<std::u32string>> lists_;
  std::map<std::string, std::u32string> bodies_;
};

}  // namespace

std::u32string frequency_display(const Piece& frequency) {
  const FrequencyCode* code = lexicon().frequency_code(support::utf8::encode(frequency.value));
  if (!code) return frequency.text;
  // Written in Chinese (一天三次, 分三次, 睡前服), the doctor's words stay, with the code after them.
  std::u32string text = has_ascii_letter(frequency.text) ? code->display : frequency.text;
  return with_typed(text + U"（" + frequency.value + U"）", frequency.text);
}

std::string write_draft(std::string_view notes, const std::optional<std::string>& previous_record) {
  return DraftWriter(english_shorthand_as_chinese(support::utf8::decode(notes)), previous_record).write();
}

}  // namespace corvane::domain
