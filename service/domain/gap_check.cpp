// The insurance-review gap check. Which gaps exist, what is asked and why are rows of
// data/gap_rules.tsv; this file only knows how to test each named condition on a record.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "domain/body_sides.h"
#include "domain/drafter.h"
#include "domain/icd_codes.h"
#include "domain/lexicon.h"
#include "domain/notes_scanner.h"
#include "domain/record_text.h"
#include "domain/term_structure.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

using Bindings = std::map<std::string, std::string>;

const std::u32string missing_u32(missing_mark_u32);

// The record as the rules see it: each section's text under its canonical name.
class RecordView {
 public:
  explicit RecordView(std::string_view text) {
    std::string normalised(text);
    std::erase(normalised, '\r');
    const Record record = parse_record(normalised);
    auto add = [this](const std::string& name, const std::string& body) {
      auto [it, inserted] = bodies_.try_emplace(name, support::utf8::decode(body));
      if (inserted) {
        order_.push_back(name);
      } else {
        it->second += U'\n';
        it->second += support::utf8::decode(body);
      }
    };
    std::string preamble;
    for (const std::string& line : record.preamble) preamble += line;
    if (preamble.find(missing_mark) != std::string::npos) add("其他", preamble);
    for (const Section& section : record.sections) {
      const std::string name = canonical_section(section.heading);
      add(name, section_body(section));
      if (section.heading != name) aliases_[name] += section.heading + '\n';
    }
  }

  bool present(const std::string& field) const { return bodies_.contains(field); }
  std::u32string body(const std::string& field) const {
    const auto it = bodies_.find(field);
    return it == bodies_.end() ? std::u32string() : it->second;
  }
  // The other names the section was written under (推拿 for 傷科), one a line.
  std::u32string aliases(const std::string& field) const {
    const auto it = aliases_.find(field);
    return it == aliases_.end() ? std::u32string() : support::utf8::decode(it->second);
  }
  // Sections in record order, then any the section table does not know, as they appear.
  std::vector<std::string> fields() const {
    std::vector<std::string> out;
    for (const SectionName& s : record_sections()) out.push_back(s.name);
    for (const std::string& name : order_)
      if (section_order(name) < 0) out.push_back(name);
    return out;
  }
  const std::vector<std::string>& order() const { return order_; }

 private:
  std::map<std::string, std::u32string> bodies_;
  std::map<std::string, std::string> aliases_;
  std::vector<std::string> order_;
};

std::u32string without_markers(std::u32string text) {
  for (std::size_t at = text.find(missing_u32); at != std::u32string::npos; at = text.find(missing_u32, at))
    text.erase(at, missing_u32.size());
  return text;
}

// True when nothing but markers, white space and punctuation is left.
bool blank(const std::u32string& text) {
  constexpr std::u32string_view punctuation = U"，,。.、；;：:（）()［］[]－-—／/";
  for (char32_t c : without_markers(text))
    if (!support::utf8::is_space(c) && punctuation.find(c) == std::u32string_view::npos) return false;
  return true;
}

// The text with every occurrence of the set's terms turned to spaces.
std::u32string masked(std::u32string m, const TermSet& words) {
  std::size_t at = 0;
  for (TermMatch w = words.find(m, 0, &at); w.length > 0; w = words.find(m, at, &at))
    m.replace(at, w.length, w.length, U' ');
  return m;
}

bool ends_with_term(std::u32string_view m, const TermSet& words) {
  for (std::size_t at = 0; at < m.size(); ++at)
    if (words.longest_at(m, at).length == m.size() - at) return true;
  return false;
}

bool has_piece(const std::u32string& text, PieceKind kind) {
  const auto pieces = scan_notes(text);
  return std::any_of(pieces.begin(), pieces.end(), [kind](const Piece& p) { return p.kind == kind; });
}

// The tags of the longest keyword at each place, so a word read whole is not read again in its
// parts: 散寒 warms, though 散 alone drives out.
std::vector<std::string> tags(const std::u32string& text, const std::vector<Tag>& table) {
  const std::u32string m = matching_form(text);
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < m.size();) {
    std::size_t longest = 0;
    for (const Tag& t : table)
      if (std::u32string_view(m).substr(pos).starts_with(t.keyword)) longest = std::max(longest, t.keyword.size());
    for (const Tag& t : table)
      if (t.keyword.size() == longest && std::u32string_view(m).substr(pos).starts_with(t.keyword) &&
          std::find(out.begin(), out.end(), t.tag) == out.end())
        out.push_back(t.tag);
    pos += std::max<std::size_t>(longest, 1);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return !item.empty() && std::find(list.begin(), list.end(), item) != list.end();
}

std::string first_line(const std::u32string& text) {
  const std::u32string_view trimmed = support::utf8::trim(text);
  return support::utf8::encode(trimmed.substr(0, trimmed.find(U'\n')));
}

// Drug names and doses in the prescription.
struct Prescription {
  bool present = false;
  bool says_none = false;  // 無, 未開藥
  bool has_drug = false;
  bool has_dose = false;
  bool every_drug_dosed = true;
  bool has_frequency = false;
  bool has_days = false;
};

// Nothing but white space, punctuation and the words of a changed dose (加至, 改為, →).
bool only_dose_change(const Lexicon& lx, std::u32string_view m) {
  return blank(masked(std::u32string(m), lx.dose_change_words));
}

// A piece's text in the matching form of the text it was scanned from.
std::u32string_view form_of(const std::u32string& m, const Piece& piece) {
  return std::u32string_view(m).substr(piece.begin, piece.end - piece.begin);
}

// The drug at pieces[i] has its dose next, past blank text and the words of a change
// (杜仲加至 2g). In brackets a space is text, not a break: 續前方（獨活寄生湯 4g、杜仲 1g）.
bool dose_follows(const Lexicon& lx, const std::u32string& m, const std::vector<Piece>& pieces, std::size_t i) {
  for (std::size_t j = i + 1; j < pieces.size(); ++j) {
    if (pieces[j].kind == PieceKind::dose) return true;
    if (pieces[j].kind != PieceKind::text || !only_dose_change(lx, form_of(m, pieces[j]))) return false;
  }
  return false;
}

// A drug the visit takes out of a carried prescription (去杜仲, 本次停用杜仲): no dose is due.
bool dropped(const Lexicon& lx, const std::u32string& m, const std::vector<Piece>& pieces, std::size_t i) {
  const Piece& drug = pieces[i];
  if (lx.drop_words.longest_at(form_of(m, drug), 0).length > 0) return true;
  if (i == 0) return false;
  const Piece& before = pieces[i - 1];
  return before.kind == PieceKind::text && before.token == drug.token && before.end == drug.begin &&
         ends_with_term(form_of(m, before), lx.drop_words);
}

// Read once a check: three rules ask about it.
Prescription read_prescription(const Lexicon& lx, const RecordView& record) {
  Prescription rx;
  rx.present = record.present("處方") && !blank(record.body("處方"));
  if (!rx.present) return rx;
  const std::u32string text = without_markers(record.body("處方"));
  const std::u32string m = matching_form(text);
  rx.says_none = lx.no_drug.longest_at(support::utf8::trim(m), 0).length > 0;
  const auto pieces = scan_notes(text);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    switch (pieces[i].kind) {
      case PieceKind::drug:
        if (dropped(lx, m, pieces, i)) break;
        rx.has_drug = true;
        // 外用紫雲膏 is applied, not dosed.
        if (!pieces[i].text.starts_with(U"外用") && !dose_follows(lx, m, pieces, i)) rx.every_drug_dosed = false;
        break;
      case PieceKind::dose:
        rx.has_dose = true;
        break;
      case PieceKind::frequency:
        rx.has_frequency = true;
        break;
      case PieceKind::duration:
        rx.has_days = !pieces[i].named || rx.has_days;
        break;
      default:
        break;
    }
  }
  return rx;
}

struct Context {
  const Lexicon& lx;
  const RecordView& record;
  const Prescription& rx;
  const std::string& field;
  Bindings& bindings;
  std::u32string body() const { return record.body(field); }
};

bool absent(const Context& c) { return !c.record.present(c.field) || blank(c.body()); }

// A section a reviewer needs (one with required items) holding nothing but words that point at an
// earlier record (同前, 舌脈同前): a reviewer reads no content there, so it counts as missing.
bool only_same(const Context& c) {
  const int order = section_order(c.field);
  if (order < 0 || record_sections()[static_cast<std::size_t>(order)].required.empty() || absent(c)) return false;
  const std::u32string text = without_markers(c.body());
  if (!points_back_only(text)) return false;
  c.bindings["same"] = first_line(text);
  return true;
}
bool marker(const Context& c) { return c.body().find(missing_u32) != std::u32string::npos; }

// A follow-up visit: the record carries sections of the last one forward, or its complaint or
// history says the patient came back (複診, 回診).
bool follow_up(const Context& c) {
  for (const std::string& field : c.record.order())
    if (c.lx.carry_forward.occurs_in(matching_form(c.record.body(field)))) return true;
  return c.lx.follow_up_words.occurs_in(matching_form(c.record.body("主訴") + c.record.body("現病史")));
}

// How long may be told in the history instead (跌倒後3天, 昨天打籃球扭傷); a follow-up's complaint
// continues a course whose start the earlier records hold.
bool no_duration(const Context& c) {
  return !absent(c) && !follow_up(c) && !mentions_duration(without_markers(c.body())) &&
         !mentions_duration(without_markers(c.record.body("現病史")));
}

// A 傷科 visit whose history gives no cause of the injury (搬重物, 跌倒, 打球扭到); a follow-up's
// injury is told in the record that began its course.
bool trauma_no_cause(const Context& c) {
  if (!c.record.present("傷科") || follow_up(c)) return false;
  // 打籃球, 退化, 無外傷: the complaint or the history tells how it began.
  if (c.lx.onset_causes.occurs_in(matching_form(c.record.body("主訴") + c.body()))) return false;
  for (const Piece& p : scan_notes(without_markers(c.body())))
    if (p.kind == PieceKind::onset) return false;
  return true;
}

// A paired part named in a text (matching form), not counting words such as 手腳 or 手法.
bool names_paired_part(const Lexicon& lx, const std::u32string& m) {
  return lx.paired_parts.occurs_in(masked(m, lx.unpaired_words));
}

// The one side the complaint is on; empty when it names none, both, or each of two.
std::string complaint_side(const Context& c) {
  const std::u32string complaint = without_markers(c.record.body("主訴"));
  std::string side;
  for (const SideMention& mention : sides_named(c.lx, complaint, false)) {
    if (mention.side == "雙" || (!side.empty() && side != mention.side)) return {};
    side = mention.side;
  }
  return side;
}

// A site or a diagnosis code on the other side from a one-sided complaint (右膝痛; 部位：左膝 or
// M17.12). Written sites and codes are read apart, so 右膝退化性關節炎（M17.12） still has its
// code on the wrong side; any mention of the complaint's side or both takes the section as meant.
bool side_contradicts(const Context& c) {
  if (!c.record.present(c.field)) return false;
  const std::u32string text = without_markers(c.body());
  const std::vector<SideMention> written = sides_named(c.lx, text, true);
  std::vector<SideMention> coded;
  for (const std::u32string& code : icd_codes(text))
    if (std::string side = code_side(c.lx, code); !side.empty()) coded.push_back({std::move(side), code});
  if (written.empty() && coded.empty()) return false;
  const std::string side = complaint_side(c);
  if (side.empty()) return false;
  // The first mention of a set that names only the other side.
  auto against = [&side](const std::vector<SideMention>& mentions) -> const SideMention* {
    const bool meant = std::any_of(mentions.begin(), mentions.end(),
                                   [&side](const SideMention& m) { return m.side == side || m.side == "雙"; });
    return mentions.empty() || meant ? nullptr : &mentions.front();
  };
  const SideMention* wrong = against(written);
  if (!wrong) wrong = against(coded);
  if (!wrong) return false;
  c.bindings["side"] = side;
  c.bindings["site"] = support::utf8::encode(wrong->words);
  return true;
}

// The history, the 傷科 site or the diagnosis writes the side of a part the complaint names
// (膝痛改善 with 部位：右膝). Points are left out: they may be chosen on either side. A code's
// side is not taken: its family does not say which part it is.
bool side_given_elsewhere(const Context& c, const std::u32string& complaint) {
  const std::u32string parts = masked(complaint, c.lx.unpaired_words);
  std::vector<std::u32string> named;
  for (std::size_t pos = 0; pos < parts.size(); ++pos)
    if (const TermMatch part = c.lx.paired_parts.longest_at(parts, pos); part.length > 0)
      named.push_back(parts.substr(pos, part.length));
  for (const std::string field : {"現病史", "傷科", "診斷"}) {
    const std::u32string text = without_markers(c.record.body(field));
    for (const SideMention& mention : sides_named(c.lx, text, true)) {
      const std::u32string words = matching_form(mention.words);
      if (std::any_of(named.begin(), named.end(),
                      [&words](const std::u32string& part) { return words.find(part) != std::u32string::npos; }))
        return true;
    }
  }
  return false;
}

bool no_side(const Context& c) {
  const std::u32string m = matching_form(without_markers(c.body()));
  return names_paired_part(c.lx, m) && !c.lx.side_words.occurs_in(m) && !side_given_elsewhere(c, m);
}

// Needling for a one-sided complaint of a paired part (右膝痛, 右側坐骨神經痛) with no point given
// a side. A one-sided headache is often needled on both sides and at distal points.
bool points_no_side(const Context& c) {
  if (!c.record.present("針灸") || complaint_side(c).empty() ||
      !names_paired_part(c.lx, matching_form(without_markers(c.record.body("主訴")))))
    return false;
  const auto pieces = scan_notes(without_markers(c.body()));
  bool any_point = false;
  for (const Piece& p : pieces)
    if (p.kind == PieceKind::point) {
      any_point = true;
      if (p.value != p.text || point_sided(c.lx, p.value)) return false;
    }
  return any_point;
}

bool tongue_no_body(const Context& c) { return !absent(c) && !has_piece(c.body(), PieceKind::tongue_body); }
bool tongue_no_coating(const Context& c) { return !absent(c) && !has_piece(c.body(), PieceKind::tongue_coating); }

bool has_rx(const Context& c) { return c.rx.has_drug || c.rx.has_dose; }

bool rx_no_drug(const Context& c) { return c.rx.present && !c.rx.says_none && !c.rx.has_drug && !c.rx.has_dose; }

bool rx_incomplete(const Context& c) {
  const Prescription& rx = c.rx;
  if (!rx.has_drug && !rx.has_dose) return false;
  const std::map<std::string, bool> missing = {
      {"dose", !rx.has_dose || !rx.every_drug_dosed}, {"frequency", !rx.has_frequency}, {"days", !rx.has_days}};
  std::string asked;
  for (const auto& [part, phrase] : c.lx.rx_parts)
    if (missing.contains(part) && missing.at(part)) asked += (asked.empty() ? "" : "、") + phrase;
  if (asked.empty()) return false;
  c.bindings["rx_missing"] = asked;
  return true;
}

// The rule a pattern's nature and a treatment's nature break together, if any.
const Contradiction* contradiction(const Lexicon& lx, const std::vector<std::string>& pattern_tags,
                                   const std::vector<std::string>& treatment_tags) {
  for (const Contradiction& rule : lx.contradictions) {
    if (!contains(pattern_tags, rule.pattern_tag) || !contains(treatment_tags, rule.principle_tag)) continue;
    if (contains(pattern_tags, rule.unless_pattern) || contains(treatment_tags, rule.unless_principle)) continue;
    return &rule;
  }
  return nullptr;
}

bool contradicts_pattern(const Context& c) {
  const std::u32string pattern = without_markers(c.record.body("辨證"));
  const std::u32string principle = without_markers(c.record.body("治則"));
  if (blank(pattern) || blank(principle)) return false;
  const Contradiction* rule =
      contradiction(c.lx, tags(pattern, c.lx.pattern_tags), tags(principle, c.lx.principle_tags));
  if (!rule) return false;
  c.bindings["pattern"] = first_line(pattern);
  c.bindings["principle"] = first_line(principle);
  c.bindings["why"] = rule->why;
  return true;
}

// A formula whose nature goes against the pattern: 附子理中湯 for 肺胃熱盛.
bool rx_contradicts_pattern(const Context& c) {
  const std::u32string pattern = without_markers(c.record.body("辨證"));
  const std::u32string rx = matching_form(without_markers(c.record.body("處方")));
  if (blank(pattern) || blank(rx)) return false;
  const auto pattern_tags = tags(pattern, c.lx.pattern_tags);
  for (const Tag& formula : c.lx.formula_tags) {
    if (rx.find(formula.keyword) == std::u32string::npos) continue;
    if (const Contradiction* rule = contradiction(c.lx, pattern_tags, {formula.tag})) {
      c.bindings["pattern"] = first_line(pattern);
      c.bindings["formula"] = support::utf8::encode(formula.keyword);
      c.bindings["why"] = rule->why;
      return true;
    }
  }
  return false;
}

// The text a treatment rule reads: its own section, or, when a heading the section table does not
// know names the treatment (電針 under 處置), those sections. A 按摩 in 醫囑 or a past 針灸 in
// 現病史 is no treatment of this visit.
std::optional<std::u32string> treatment_text(const Context& c,
                                             const std::function<bool(const std::u32string&)>& named) {
  if (c.record.present(c.field)) return without_markers(c.body());
  std::u32string all;
  for (const std::string& name : c.record.order())
    if (section_order(name) < 0) {
      all += without_markers(c.record.body(name));
      all += U'\n';
    }
  if (named(all)) return all;
  return std::nullopt;
}

bool acu_no_points(const Context& c) {
  const auto text = treatment_text(c, [](const std::u32string& t) {
    return has_piece(t, PieceKind::acu_method) || has_piece(t, PieceKind::retention);
  });
  if (!text || has_piece(*text, PieceKind::point) || c.lx.scalp_zones.occurs_in(matching_form(*text))) return false;
  // 刮痧：頸背, 拔罐：肩背: a therapy alone is applied to a site, not to points.
  return !(has_piece(*text, PieceKind::aux) && !has_piece(*text, PieceKind::acu_method));
}

// 傷科 with no 手法: 手法：（未記載）；部位：右膝, or 右膝 熱敷. The section's own name (傷科處置)
// is no technique; a heading that is one (【推拿】右肩) is.
bool trauma_no_technique(const Context& c) {
  if (!c.record.present(c.field)) return false;
  std::u32string m = matching_form(c.record.aliases(c.field) + without_markers(c.body()));
  const std::u32string own_name = support::utf8::decode(c.field);
  for (std::size_t at = m.find(own_name); at != std::u32string::npos; at = m.find(own_name, at))
    m.replace(at, own_name.size(), own_name.size(), U' ');
  return !c.lx.techniques.occurs_in(m);
}

// A pattern anywhere in a text (matching form), listed or built: 高血壓（肝胃鬱熱）.
bool names_pattern(const Lexicon& lx, const std::u32string& m) {
  for (std::size_t pos = 0; pos < m.size(); ++pos)
    if (lx.patterns.longest_at(m, pos).length > 0 || built_pattern_length(lx, m, pos, m.size()) > 0) return true;
  return false;
}

// The first Western disease a text names: a listed name, an English one, or an ICD-10-CM code.
std::optional<std::u32string> western_disease(const Lexicon& lx, const std::u32string& text, const std::u32string& m) {
  std::size_t at = 0;
  if (const TermMatch name = lx.diagnoses.find(m, 0, &at); name.length > 0) return text.substr(at, name.length);
  auto word_character = [](char32_t ch) { return (ch >= U'a' && ch <= U'z') || (ch >= U'0' && ch <= U'9'); };
  for (std::size_t pos = 0; pos < m.size();) {
    std::size_t end = pos;
    while (end < m.size() && word_character(m[end])) ++end;
    if (end > pos && lx.english_diseases.longest_at(m, pos).length == end - pos) return text.substr(pos, end - pos);
    pos = std::max(end, pos + 1);
  }
  const auto codes = icd_codes(text);
  if (codes.empty()) return std::nullopt;
  return codes.front();
}

// 辨證 holding a Western disease (高血壓, GERD, M17.11) and no pattern: a disease is no 證型.
bool disease_without_pattern(const Context& c) {
  const std::u32string text = without_markers(c.body());
  const std::u32string m = matching_form(text);
  const auto disease = western_disease(c.lx, text, m);
  if (!disease || names_pattern(c.lx, masked(m, c.lx.diagnoses))) return false;
  c.bindings["disease"] = support::utf8::encode(*disease);
  return true;
}

bool trauma_no_site(const Context& c) {
  const auto text =
      treatment_text(c, [&c](const std::u32string& t) { return c.lx.techniques.occurs_in(matching_form(t)); });
  if (!text) return false;
  const std::u32string m = matching_form(*text);
  return !c.lx.regions.occurs_in(m) && !names_paired_part(c.lx, m) && !names_english_site(c.lx, *text);
}

// A treatment section whose own reading finds every required item: a prescription with each
// drug's dose, the frequency and the days, or 傷科 with its site and 手法. A marker the draft
// left beside them (a carried drug the visit drops, a side written L) asks nothing more.
bool reads_complete(const Context& c) {
  if (c.field == "處方")
    return c.rx.has_drug && c.rx.has_dose && c.rx.every_drug_dosed && c.rx.has_frequency && c.rx.has_days;
  if (c.field == "傷科") return c.record.present(c.field) && !trauma_no_technique(c) && !trauma_no_site(c);
  return false;
}

using Condition = bool (*)(const Context&);

const std::map<std::string, Condition>& conditions() {
  static const std::map<std::string, Condition> table = {
      {"absent", absent},
      {"only_same", only_same},
      {"marker", marker},
      {"no_duration", no_duration},
      {"no_side", no_side},
      {"points_no_side", points_no_side},
      {"follow_up", follow_up},
      {"trauma_no_cause", trauma_no_cause},
      {"tongue_no_body", tongue_no_body},
      {"tongue_no_coating", tongue_no_coating},
      {"has_rx", has_rx},
      {"rx_no_drug", rx_no_drug},
      {"rx_incomplete", rx_incomplete},
      {"contradicts_pattern", contradicts_pattern},
      {"rx_contradicts_pattern", rx_contradicts_pattern},
      {"acu_no_points", acu_no_points},
      {"trauma_no_site", trauma_no_site},
      {"trauma_no_technique", trauma_no_technique},
      {"side_contradicts", side_contradicts},
      {"disease_without_pattern", disease_without_pattern},
      {"reads_complete", reads_complete},
  };
  return table;
}

// A condition as a rule names it; a leading ! holds when the condition does not.
std::string_view condition_name(std::string_view named) { return named.starts_with('!') ? named.substr(1) : named; }

bool condition_holds(std::string_view named, const Context& c) {
  return conditions().at(std::string(condition_name(named)))(c) != named.starts_with('!');
}

// Every rule names known conditions; checked once, so a typo in the data fails loudly.
const std::vector<GapRule>& rules() {
  static const std::vector<GapRule>& checked = []() -> const std::vector<GapRule>& {
    for (const GapRule& rule : lexicon().gap_rules)
      for (const std::string& condition : rule.conditions)
        if (!conditions().contains(std::string(condition_name(condition))))
          throw std::logic_error("gap_rules.tsv: unknown condition " + condition);
    return lexicon().gap_rules;
  }();
  return checked;
}

std::string fill(std::string text, const Bindings& bindings) {
  for (const auto& [name, value] : bindings) {
    const std::string placeholder = "{" + name + "}";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
      text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

bool points_back_only(std::u32string_view text) {
  const Lexicon& lx = lexicon();
  return blank(
      masked(masked(matching_form(without_markers(std::u32string(text))), lx.carry_forward), lx.same_as_before));
}

std::vector<Gap> check_gaps(std::string_view draft) {
  const Lexicon& lx = lexicon();
  const RecordView record(draft);
  const Prescription rx = read_prescription(lx, record);
  std::vector<Gap> gaps;
  for (const std::string& field : record.fields()) {
    for (const GapRule& rule : rules()) {
      if (rule.field != field && rule.field != "*") continue;
      Bindings bindings{{"field", field}};
      const Context context{lx, record, rx, field, bindings};
      const bool holds = std::all_of(rule.conditions.begin(), rule.conditions.end(),
                                     [&](const std::string& name) { return condition_holds(name, context); });
      if (!holds) continue;
      gaps.push_back({field, fill(rule.question, bindings), fill(rule.reason, bindings)});
      break;
    }
  }
  return gaps;
}

}  // namespace corvane::domain
