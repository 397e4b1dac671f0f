#pragma once
// The drafting lexicons and the gap rules, read once from the compiled-in data files.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/term_set.h"

namespace corvane::domain {

struct FrequencyCode {
  std::string code;        // "TID"
  std::u32string display;  // "每日三次"
  int times_a_day = 0;     // 0 for a timing such as 飯後
};

// A frequency written with a count: prefix, a number of times, suffix ("每日" 3 "次").
struct CountedFrequency {
  std::u32string prefix;
  std::u32string suffix;
};

struct TimeUnit {
  std::u32string display;  // "天"
  int days = 0;            // days per unit; 0 when it does not convert
  bool ascii = false;      // written after digits only (3d, 2w, 3 days)
};

// English shorthand a doctor mixes into the notes (rt knee pain).
enum class EnglishKind { side, site, symptom, follow_up };

struct EnglishTerm {
  EnglishKind kind = EnglishKind::symptom;
  std::u32string chinese;  // how a record writes it
};

// What a side word names: 左, 右 or 雙 (both), and whether only right before a body part (兩膝).
struct SideWord {
  std::string side;
  bool before_part = false;
};

// An ICD-10-CM family whose character at `character` (1-based, dot left out) gives the side.
struct LateralCode {
  std::u32string family;  // as matching_form writes it, no dot: "m171"
  std::size_t character = 0;
  std::vector<std::pair<char32_t, std::string>> sides;  // the character there, and 左 or 右
};

struct Tag {
  std::u32string keyword;
  std::string tag;
};

struct Contradiction {
  std::string pattern_tag;
  std::string principle_tag;
  std::string unless_pattern;    // empty for none
  std::string unless_principle;  // empty for none
  std::string why;
};

struct GapRule {
  std::string field;  // a section name, or "*" for every section
  std::vector<std::string> conditions;
  std::string question;
  std::string reason;
};

struct Lexicon {
  TermSet section_labels;                        // every section name and alias
  std::vector<std::string> label_sections;       // by section_labels index: the section it names
  TermSet note_labels;                           // c/o, hx, Rx: labels typed in notes only
  std::vector<std::string> note_label_sections;  // by note_labels index

  TermSet formulas, herbs, patterns, principles;
  TermSet principle_verbs, principle_objects;                 // a principle's verb–object pairs
  TermSet pattern_organs, pattern_pathogens, pattern_states;  // what a pattern is built from
  TermSet tongue_body, tongue_shape, tongue_coating, tongue_coating_alone, tongue_qualifiers;
  TermSet pulse_terms, pulse_combos;
  TermSet acupoints;                                                // scalp zones too
  TermSet ear_points;                                               // only after a word that starts ear acupuncture
  TermSet materials_before, materials_after;                        // words that make an herb a procedure's material
  TermSet scalp_zones;                                              // 運動區, 頂中線: where scalp needles go
  std::vector<std::pair<std::u32string, std::u32string>> variants;  // from, to (same length)
  TermSet regions, paired_parts, unpaired_words, side_words;
  std::vector<SideWord> side_meanings;  // by side_words index
  std::vector<LateralCode> lateral_codes;
  TermSet techniques, aux_therapies;
  TermSet acupuncture_terms;
  std::vector<std::u32string> acupuncture_methods;  // by acupuncture_terms index

  std::vector<FrequencyCode> frequency_codes;
  TermSet frequency_terms;                        // terms without a count
  std::vector<std::string> frequency_term_codes;  // by frequency_terms index
  std::vector<CountedFrequency> counted_frequencies;

  TermSet time_unit_terms;
  std::vector<TimeUnit> time_units;  // by time_unit_terms index
  TermSet minute_units;
  TermSet dose_units;
  TermSet western_dose_units;  // mg, IU: a drug the patient takes, not a herb
  TermSet taking_words;        // 服, 自服: before a drug the patient takes
  TermSet readings;            // HbA1c, BP, BBT, ROM: named with their values
  TermSet movements;           // 外展, 前屈: a joint's movement, measured in degrees
  TermSet measure_units;       // kg, ℃, mmHg: a number with one is a measurement
  TermSet connectives;         // 及, 另加, 約: words that join the notes' pieces
  TermSet time_words, onset_words, symptom_words;
  // 打籃球, 退化, 無外傷: how a complaint began, for the gap check only.
  TermSet onset_causes;
  TermSet course_words;  // 加重, 緩解: how a complaint changes after a circumstance
  TermSet advice_phrases;
  std::vector<std::u32string> advice_prefixes, advice_suffixes, advice_contains, advice_amounts;
  TermSet advice_amount_objects;  // what follows 多 or 少 in advice (多喝, 少吃)
  TermSet follow_up_words;        // also in advice_contains
  TermSet history_words;
  std::vector<std::string> history_sections;  // by history_words index
  TermSet no_drug;
  TermSet prose_labels;  // 證屬, 治以: a word that names the section of what follows it in prose
  std::vector<std::string> prose_label_sections;  // by prose_labels index
  TermSet vein_terms;                             // colours and states of a child's finger veins (紫, 青, 滯)
  TermSet person_notes;                           // 男性, 女, G2P1: who the patient is, never the complaint
  TermSet diagnoses;                              // Western disease names a doctor writes as the diagnosis
  TermSet english_diseases;                       // GERD, hypertension: lower case, whole words only
  TermSet carry_forward;                          // 續前方, 舌脈同前: sections of the previous record again
  std::vector<std::vector<std::string>> carried_sections;  // by carry_forward index
  std::vector<bool> carries_rest;  // by carry_forward index: 餘同前, only the sections the notes do not give
  TermSet same_as_before;          // 同前, 同上: a pointer to an earlier record, no content
  TermSet dose_change_words;       // 加至, 改為: between a drug and the new dose a follow-up gives it
  TermSet drop_words;              // 去, 停用: before a drug a follow-up takes out
  TermSet english_terms;           // lower case
  std::vector<EnglishTerm> english_meanings;  // by english_terms index
  // English tongue and pulse words (lower case): see english_findings.tsv.
  TermSet english_tongue_leads, english_pulse_leads, english_coat_words;
  TermSet english_body, english_coating, english_beat, english_sure;

  std::vector<Tag> pattern_tags, principle_tags;
  std::vector<Tag> formula_tags;  // a formula's nature (溫, 清, 補, 瀉), read like a principle's
  std::vector<Contradiction> contradictions;
  std::vector<GapRule> gap_rules;
  std::vector<std::pair<std::string, std::string>> rx_parts;  // part, how a question asks for it

  const FrequencyCode* frequency_code(std::string_view code) const;
  const FrequencyCode* frequency_for_times(int times_a_day) const;
};

// Built on first use; throws std::logic_error when a data file is malformed.
const Lexicon& lexicon();

// The form of a text used for matching: full-width digits and letters as ASCII, ASCII in lower
// case, variant characters as the lexicon spells them. Same length as the input.
std::u32string matching_form(std::u32string_view text);

}  // namespace corvane::domain
