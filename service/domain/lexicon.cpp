/*
 * Builds the one shared Lexicon from the data tables, folding terms with fold_width_and_case
 * before they go into a TermSet. Loaders that fill a TermSet and a plain vector side by side push
 * to both in step, so the two stay in the same order. An unknown kind, side, code or section in a
 * table throws std::logic_error, so bad data fails the first lexicon() call. matching_form reaches
 * lexicon() itself, which is why the loaders fold with fold_width_and_case alone.
 */
#include "domain/lexicon.h"

#include <stdexcept>

#include "domain/data_table.h"
#include "domain/record_format.h"
#include "support/utf8.h"

namespace corvane::domain {

namespace {

// Every word of a plain list, whether one or several to a line (separated by spaces).
std::vector<std::string_view> words(std::string_view name) {
  // Empty pieces left by repeated spaces are skipped.
  std::vector<std::string_view> out;
  for (std::string_view line : content_lines(name))
    for (std::string_view word : split(line, ' '))
      if (!word.empty()) out.push_back(word);
  return out;
}

std::u32string u32(std::string_view text) { return support::utf8::decode(text); }

// Terms are written in the lexicon's own spelling, so only width and case need folding here;
// variant spellings are mapped in the notes (matching_form).
std::u32string fold_width_and_case(std::u32string_view text) {
  // Works one character for one character, so length and positions are kept: Ｍ５４．５０ becomes
  // m54.50. Fullwidth and ASCII capitals alike become ASCII lower case.
  std::u32string out(text);
  for (char32_t& c : out) {
    if (c >= U'\uFF10' && c <= U'\uFF19') c = U'0' + (c - U'\uFF10');
    else if (c >= U'\uFF21' && c <= U'\uFF3A') c = U'a' + (c - U'\uFF21');
    else if (c >= U'\uFF41' && c <= U'\uFF5A') c = U'a' + (c - U'\uFF41');
    else if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    else if (c == U'\uFF0E') c = U'.';
    else if (c == U'\uFF05') c = U'%';
  }
  return out;
}

// Decodes the UTF-8 and folds it before adding, which is the form most TermSets here hold.
void add_term(TermSet& set, std::string_view term) { set.add(fold_width_and_case(u32(term))); }

TermSet term_list(std::string_view name) {
  TermSet set;
  for (std::string_view word : words(name)) add_term(set, word);
  return set;
}

TermSet first_column(std::string_view name) {
  TermSet set;
  // Only the first cell of each row becomes a term.
  for (const auto& row : rows(name, 1)) add_term(set, row[0]);
  return set;
}

// Each alias and the section's own name become labels, each paired with the section name.
// note_labels.tsv rows give the section first and the label second.
void load_section_labels(Lexicon& lx) {
  for (const SectionName& section : record_sections()) {
    for (const std::string& label : section.aliases) {
      add_term(lx.section_labels, label);
      lx.label_sections.push_back(section.name);
    }
    add_term(lx.section_labels, section.name);
    lx.label_sections.push_back(section.name);
  }
  for (const auto& row : rows("note_labels.tsv", 2)) {
    add_term(lx.note_labels, row[1]);
    lx.note_label_sections.emplace_back(row[0]);
  }
}

void load_term_parts(Lexicon& lx) {
  lx.principle_verbs = term_list("principle_verbs.txt");
  lx.principle_objects = term_list("principle_objects.txt");
  for (const auto& row : rows("pattern_parts.tsv", 2)) {
    // Kinds other than organ, pathogen and state throw. The tongue, pulse, material, advice,
    // dose-change and English tables below do the same with their own kinds.
    if (row[0] == "organ") add_term(lx.pattern_organs, row[1]);
    else if (row[0] == "pathogen") add_term(lx.pattern_pathogens, row[1]);
    else if (row[0] == "state") add_term(lx.pattern_states, row[1]);
    else throw std::logic_error("pattern_parts.tsv: unknown kind " + std::string(row[0]));
  }
}

void load_tongue_and_pulse(Lexicon& lx) {
  for (const auto& row : rows("tongue.tsv", 2)) {
    if (row[0] == "body") add_term(lx.tongue_body, row[1]);
    else if (row[0] == "shape") add_term(lx.tongue_shape, row[1]);
    else if (row[0] == "coating") add_term(lx.tongue_coating, row[1]);
    else if (row[0] == "coating_alone") add_term(lx.tongue_coating_alone, row[1]);
    else if (row[0] == "qualifier") add_term(lx.tongue_qualifiers, row[1]);
    else throw std::logic_error("tongue.tsv: unknown kind " + std::string(row[0]));
  }
  for (const auto& row : rows("pulse.tsv", 2)) {
    if (row[0] == "term") add_term(lx.pulse_terms, row[1]);
    else if (row[0] == "combo") add_term(lx.pulse_combos, row[1]);
    else throw std::logic_error("pulse.tsv: unknown kind " + std::string(row[0]));
  }
}

void load_lateral_codes(Lexicon& lx) {
  // Four cells: family, character position, right characters, left characters.
  for (const auto& row : rows("laterality_codes.tsv", 4)) {
    LateralCode code;
    // The family is lower-cased and stripped of dots to match what code_side compares against, so
    // M17.1 gives m171.
    for (char c : row[0])
      if (c != '.') code.family += static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    code.character = static_cast<std::size_t>(std::stoi(std::string(row[1])));
    // character is one-based, and a position inside the family would already be fixed by the
    // prefix. With family m171 and character 5, code M17.11 becomes m1711 and is judged by its
    // fifth character, 1.
    if (code.character <= code.family.size())
      throw std::logic_error("laterality_codes.tsv: the side's character lies inside " + std::string(row[0]));
    // Column 2 lists the characters meaning right and column 3 those meaning left. Each list is
    // comma-separated, and each entry must be exactly one byte long.
    for (const auto& [cell, side] : {std::pair{row[2], "右"}, std::pair{row[3], "左"}})
      for (std::string_view c : split(cell, ',')) {
        if (c.size() != 1) throw std::logic_error("laterality_codes.tsv: not one character: " + std::string(c));
        code.sides.emplace_back(static_cast<char32_t>(c[0]), side);
      }
    lx.lateral_codes.push_back(std::move(code));
  }
}

void load_points_and_regions(Lexicon& lx) {
  lx.acupoints = first_column("acupoints.tsv");
  for (std::string_view point : words("ear_points.txt")) add_term(lx.ear_points, point);
  for (const auto& row : rows("procedure_materials.tsv", 2)) {
    if (row[0] == "before") add_term(lx.materials_before, row[1]);
    else if (row[0] == "after") add_term(lx.materials_after, row[1]);
    else throw std::logic_error("procedure_materials.tsv: unknown place " + std::string(row[0]));
  }
  lx.scalp_zones = term_list("scalp_zones.txt");
  // Zones are needled with a side like points, and are read as points.
  for (std::string_view zone : words("scalp_zones.txt")) add_term(lx.acupoints, zone);
  for (const auto& row : rows("variants.tsv", 2)) {
    std::u32string from = u32(row[0]), to = u32(row[1]);
    // Equal lengths let matching_form replace text in place without shifting positions, which
    // icd_codes relies on to cut codes out of the original text.
    if (from.size() != to.size()) throw std::logic_error("variants.tsv: lengths differ for " + std::string(row[0]));
    lx.variants.emplace_back(std::move(from), std::move(to));
  }
  // A region listed with 左/右 is a paired part: its bare name and 雙 + name count too.
  for (std::string_view region : words("regions.txt")) {
    add_term(lx.regions, region);
    const std::u32string name = u32(region);
    // For example, 左膝 also adds 膝 and 雙膝. A lone 左 or 右 is skipped, so no empty term is added.
    if (name.size() > 1 && (name.front() == U'左' || name.front() == U'右')) {
      const std::u32string bare = name.substr(1);
      lx.regions.add(fold_width_and_case(bare));
      lx.regions.add(fold_width_and_case(std::u32string(U"雙").append(bare)));
    }
  }
  lx.paired_parts = term_list("paired_parts.txt");
  lx.unpaired_words = term_list("unpaired_words.txt");
  // Column 1 must be 左, 右 or 雙. A third cell reading part sets the flag, but the row may have only
  // two cells.
  for (const auto& row : rows("side_words.tsv", 2)) {
    add_term(lx.side_words, row[0]);
    if (row[1] != "左" && row[1] != "右" && row[1] != "雙")
      throw std::logic_error("side_words.tsv: unknown side " + std::string(row[1]));
    lx.side_meanings.push_back({std::string(row[1]), row.size() > 2 && row[2] == "part"});
  }
  lx.techniques = term_list("techniques.txt");
  lx.aux_therapies = first_column("aux_therapies.tsv");
  for (const auto& row : rows("acupuncture.tsv", 2)) {
    add_term(lx.acupuncture_terms, row[0]);
    lx.acupuncture_methods.push_back(u32(row[1]));
  }
}

void load_frequency_and_units(Lexicon& lx) {
  // A dash in the times-a-day column stores 0, which frequency_for_times never matches.
  for (const auto& row : rows("frequency_codes.tsv", 3))
    lx.frequency_codes.push_back(
        {std::string(row[0]), u32(row[1]), row[2] == "-" ? 0 : std::stoi(std::string(row[2]))});
  for (const auto& row : rows("frequency_terms.tsv", 2)) {
    const std::u32string term = fold_width_and_case(u32(row[0]));
    // A term with # is split around it into the words before and after a count, and it needs no
    // code. Other terms must name a code already loaded above, so frequency_codes must be filled
    // first.
    const std::size_t hash = term.find(U'#');
    if (hash != std::u32string::npos) {
      lx.counted_frequencies.push_back({term.substr(0, hash), term.substr(hash + 1)});
      continue;
    }
    if (!lx.frequency_code(row[1])) throw std::logic_error("frequency_terms.tsv: unknown code " + std::string(row[1]));
    lx.frequency_terms.add(term);
    lx.frequency_term_codes.emplace_back(row[1]);
  }
  for (const auto& row : rows("time_units.tsv", 3)) {
    const std::u32string unit = u32(row[0]);
    lx.time_unit_terms.add(fold_width_and_case(unit));
    // Whether the unit is plain ASCII is worked out from the unit column itself.
    const bool ascii = support::utf8::is_ascii(unit);
    lx.time_units.push_back({u32(row[1]), std::stoi(std::string(row[2])), ascii});
  }
  // These are added unfolded. They are already lower case and not fullwidth, so folding would
  // change nothing.
  for (const char32_t* minute : {U"分鐘", U"分", U"min", U"mins"}) lx.minute_units.add(minute);
  lx.dose_units = term_list("dose_units.txt");
  lx.western_dose_units = term_list("western_dose_units.txt");
  lx.taking_words = term_list("taking_words.txt");
  for (std::string_view name : words("readings.txt")) add_term(lx.readings, name);
  lx.movements = term_list("movements.txt");
  lx.measure_units = term_list("measure_units.txt");
  lx.connectives = term_list("connectives.txt");
}

void load_notes_words(Lexicon& lx) {
  lx.time_words = term_list("time_words.txt");
  lx.onset_words = term_list("onset.txt");
  lx.onset_causes = term_list("onset_causes.txt");
  lx.symptom_words = term_list("symptoms.txt");
  lx.course_words = term_list("course_words.txt");
  // prefix, suffix, amount and contains entries go into plain lists in file order rather than into
  // TermSets.
  for (const auto& row : rows("advice.tsv", 2)) {
    if (row[0] == "phrase") add_term(lx.advice_phrases, row[1]);
    else if (row[0] == "prefix") lx.advice_prefixes.push_back(fold_width_and_case(u32(row[1])));
    else if (row[0] == "suffix") lx.advice_suffixes.push_back(fold_width_and_case(u32(row[1])));
    else if (row[0] == "amount") lx.advice_amounts.push_back(fold_width_and_case(u32(row[1])));
    else if (row[0] == "amount_object") add_term(lx.advice_amount_objects, row[1]);
    else if (row[0] == "contains") lx.advice_contains.push_back(fold_width_and_case(u32(row[1])));
    else if (row[0] == "followup") {
      // A follow-up phrase is both matched as contained text and kept as a follow-up word.
      lx.advice_contains.push_back(fold_width_and_case(u32(row[1])));
      add_term(lx.follow_up_words, row[1]);
    } else throw std::logic_error("advice.tsv: unknown kind " + std::string(row[0]));
  }
  for (const auto& row : rows("history.tsv", 2)) {
    add_term(lx.history_words, row[1]);
    lx.history_sections.emplace_back(row[0]);
  }
  // Whole lines are kept here, so a phrase with spaces stays one term instead of being split as
  // term_list would split it.
  for (std::string_view phrase : content_lines("no_drug.txt")) add_term(lx.no_drug, phrase);
  lx.person_notes = term_list("person_notes.txt");
  lx.vein_terms = term_list("finger_veins.txt");
  for (const auto& row : rows("prose_labels.tsv", 2)) {
    add_term(lx.prose_labels, row[1]);
    lx.prose_label_sections.emplace_back(row[0]);
  }
  lx.diagnoses = term_list("diagnoses.txt");
  for (const auto& row : rows("carry_forward.tsv", 2)) {
    add_term(lx.carry_forward, row[0]);
    // The reference stays valid because carried_sections gets no other entry in this pass.
    std::vector<std::string>& carried = lx.carried_sections.emplace_back();
    // A star carries every section not marked this_visit. Other cells list section names separated
    // by commas, and each is checked with section_order.
    lx.carries_rest.push_back(row[1] == "*");
    if (lx.carries_rest.back()) {
      for (const SectionName& section : record_sections())
        if (!section.this_visit) carried.push_back(section.name);
      continue;
    }
    for (std::string_view section : split(row[1], ',')) {
      if (section_order(section) < 0)
        throw std::logic_error("carry_forward.tsv: unknown section " + std::string(section));
      carried.emplace_back(section);
    }
  }
  lx.same_as_before = term_list("same_as_before.txt");
  lx.english_diseases = term_list("english_diseases.txt");
  for (const auto& row : rows("dose_changes.tsv", 2)) {
    if (row[0] == "to") add_term(lx.dose_change_words, row[1]);
    else if (row[0] == "drop") add_term(lx.drop_words, row[1]);
    else throw std::logic_error("dose_changes.tsv: unknown kind " + std::string(row[0]));
  }
  for (const auto& row : rows("english_terms.tsv", 3)) {
    // Rows are kind, English term and meaning. The meaning is decoded but not folded.
    EnglishKind kind;
    if (row[0] == "side") kind = EnglishKind::side;
    else if (row[0] == "site") kind = EnglishKind::site;
    else if (row[0] == "symptom") kind = EnglishKind::symptom;
    else if (row[0] == "followup") kind = EnglishKind::follow_up;
    else throw std::logic_error("english_terms.tsv: unknown kind " + std::string(row[0]));
    add_term(lx.english_terms, row[1]);
    lx.english_meanings.push_back({kind, u32(row[2])});
  }
}

void load_english_findings(Lexicon& lx) {
  for (const auto& row : rows("english_findings.tsv", 2)) {
    // Each kind picks the set to fill. An unknown kind yields null and throws.
    TermSet* set = row[0] == "tongue"    ? &lx.english_tongue_leads
                   : row[0] == "pulse"   ? &lx.english_pulse_leads
                   : row[0] == "coat"    ? &lx.english_coat_words
                   : row[0] == "body"    ? &lx.english_body
                   : row[0] == "coating" ? &lx.english_coating
                   : row[0] == "beat"    ? &lx.english_beat
                                         : nullptr;
    if (!set) throw std::logic_error("english_findings.tsv: unknown kind " + std::string(row[0]));
    add_term(*set, row[1]);
    // A third cell reading sure also puts the term into english_sure.
    if (row.size() > 2 && row[2] == "sure") add_term(lx.english_sure, row[1]);
  }
}

void load_rules(Lexicon& lx) {
  for (const auto& row : rows("pattern_tags.tsv", 2))
    lx.pattern_tags.push_back({fold_width_and_case(u32(row[0])), std::string(row[1])});
  for (const auto& row : rows("principle_tags.tsv", 2))
    lx.principle_tags.push_back({fold_width_and_case(u32(row[0])), std::string(row[1])});
  for (const auto& row : rows("formula_natures.tsv", 2))
    lx.formula_tags.push_back({fold_width_and_case(u32(row[0])), std::string(row[1])});
  // Cells 2 and 3 go through optional_cell, and the other three are copied as text.
  for (const auto& row : rows("contradictions.tsv", 5))
    lx.contradictions.push_back(
        {std::string(row[0]), std::string(row[1]), optional_cell(row[2]), optional_cell(row[3]), std::string(row[4])});
  for (const auto& row : rows("gap_rules.tsv", 4)) {
    GapRule rule{std::string(row[0]), {}, std::string(row[2]), std::string(row[3])};
    // Conditions are joined with + in the second column.
    for (std::string_view condition : split(row[1], '+')) rule.conditions.emplace_back(condition);
    lx.gap_rules.push_back(std::move(rule));
  }
  for (const auto& row : rows("rx_parts.tsv", 2)) lx.rx_parts.emplace_back(row[0], row[1]);
}

// Builds the lexicon in one pass; a throw anywhere abandons the whole build.
Lexicon load() {
  Lexicon lx;
  load_section_labels(lx);
  lx.formulas = first_column("formulas.tsv");
  lx.herbs = first_column("herbs.tsv");
  lx.patterns = term_list("patterns.txt");
  lx.principles = term_list("principles.txt");
  load_term_parts(lx);
  load_tongue_and_pulse(lx);
  load_points_and_regions(lx);
  load_lateral_codes(lx);
  load_frequency_and_units(lx);
  load_notes_words(lx);
  load_english_findings(lx);
  load_rules(lx);
  return lx;
}

}  // namespace

// A linear search returns the first code equal to the text, as a pointer into frequency_codes that
// lives as long as the lexicon. It returns null when none matches.
const FrequencyCode* Lexicon::frequency_code(std::string_view code) const {
  for (const FrequencyCode& f : frequency_codes)
    if (f.code == code) return &f;
  return nullptr;
}

// A count of zero or less always gives null, so codes stored with a dash are never chosen by
// count. Otherwise the first code with that count wins.
const FrequencyCode* Lexicon::frequency_for_times(int times_a_day) const {
  for (const FrequencyCode& f : frequency_codes)
    if (f.times_a_day == times_a_day && times_a_day > 0) return &f;
  return nullptr;
}

const Lexicon& lexicon() {
  // Built on first use. C++ makes this initialisation thread-safe, and if load throws, the next
  // call tries again.
  static const Lexicon instance = load();
  return instance;
}

std::u32string matching_form(std::u32string_view text) {
  std::u32string out = fold_width_and_case(text);
  // Variants apply in table order, so a later one sees earlier replacements. The search resumes
  // after the replaced text, so a replacement is not rescanned: a variant ab→ba on abab gives
  // baba.
  for (const auto& [from, to] : lexicon().variants)
    for (std::size_t at = out.find(from); at != std::u32string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  return out;
}

}  // namespace corvane::domain
