/*
 * Builds the system and user messages that ask the model for a record, filling placeholders in the
 * embedded prompt files. The system text is derived from the record sections, the lexicon's
 * carry-forward terms and the record format's heading and missing marks, built once and cached.
 * build_prompt picks the revise template when there are answers and a non-empty current draft, and
 * the draft template otherwise. Every template goes through fill_template, which replaces known
 * {{name}} markers in one left-to-right pass.
 */
#include "ai/prompt.h"

#include "ai/prompt_text.h"
#include "domain/lexicon.h"
#include "domain/record_format.h"
#include "support/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace corvane::ai {

// Linear search by exact name; an absent file is a programming error and throws std::logic_error
// instead of yielding an empty prompt.
std::string_view prompt_text::named(std::string_view file_name) {
  for (const auto& file : prompt_files()) {
    if (file.name == file_name) return file.text;
  }
  throw std::logic_error("no prompt file " + std::string(file_name));
}

namespace {

std::string format_answers(const std::vector<domain::Answer>& answers) {
  std::string out;
  for (const auto& a : answers) {
    // Empty or all-whitespace answers are skipped, so a question left unanswered is not shown to
    // the model.
    if (a.answer.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    out += "問：" + a.question + "\n答：" + a.answer + "\n";
  }
  // With nothing to show, a fixed marker stands in for the list; otherwise the newline after the
  // last pair is dropped.
  if (out.empty()) return "（無）";
  out.pop_back();
  return out;
}

// A block of its own, or nothing at all on a first visit.
std::string format_previous(const std::optional<std::string>& previous_record) {
  // A missing or all-whitespace record gives an empty string, so the template's placeholder simply
  // disappears.
  if (!previous_record || previous_record->find_first_not_of(" \t\r\n") == std::string::npos) return "";
  return "\n===== 上次已簽署病歷 =====\n" + *previous_record + "\n===== 上次已簽署病歷結束 =====\n";
}

using domain::Written;

// The headings of the sections written in any of these ways, in record order: 【主訴】【現病史】.
std::string headings(std::initializer_list<Written> kinds) {
  // The output follows the order of record_sections, not the order of kinds.
  std::string out;
  for (const auto& section : domain::record_sections())
    if (std::find(kinds.begin(), kinds.end(), section.written) != kinds.end()) out += domain::heading(section.name);
  return out;
}

// The sections that tell this visit's own story (【主訴】【現病史】): never carried forward.
std::string visit_own_headings() {
  std::string out;
  for (const auto& section : domain::record_sections())
    if (section.this_visit) out += domain::heading(section.name);
  return out;
}

std::string treatment_rules() {
  std::string out;
  for (const auto& section : domain::record_sections()) {
    // Sections without treatment text are left out, and entries are joined with a full-width
    // comma.
    if (section.treatment.empty()) continue;
    if (!out.empty()) out += "，";
    out += domain::heading(section.name) + "只在本次有" + section.treatment + "時寫";
  }
  return out;
}

std::string required_items() {
  std::string out;
  for (const auto& section : domain::record_sections()) {
    if (section.required.empty()) continue;
    if (!out.empty()) out += '\n';
    out += "  - " + section.name + "：" + section.required;
  }
  return out;
}

// The words that carry sections of the previous record forward, grouped by what they carry:
// 續前方、原方→【處方】；舌脈同前→【舌診】【脈診】.
std::string carry_phrases() {
  const domain::Lexicon& lx = domain::lexicon();
  // A vector of pairs keeps groups in first-seen order, one per distinct list of sections: if
  // terms 0 and 1 both carry 【處方】 and term 2 carries 【舌診】【脈診】, two groups result, joined by "；".
  std::vector<std::pair<std::vector<std::string>, std::string>> groups;  // sections, phrases
  // term(i) is read for every index of carried_sections, so carry_forward must hold at least as
  // many terms.
  for (std::size_t i = 0; i < lx.carried_sections.size(); ++i) {
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == lx.carried_sections[i]; });
    if (group == groups.end()) group = groups.insert(groups.end(), {lx.carried_sections[i], {}});
    if (!group->second.empty()) group->second += "、";
    group->second += "「" + support::utf8::encode(lx.carry_forward.term(i)) + "」";
  }
  std::string out;
  for (const auto& [sections, phrases] : groups) {
    if (!out.empty()) out += "；";
    out += phrases + "→";
    for (const std::string& section : sections) out += domain::heading(section);
  }
  return out;
}

// The rules of the record: its sections, headings and missing marker from the record format the
// drafter and the gap check read.
const std::string& system_text() {
  // Computed on the first call only, with thread-safe initialisation of the local static; later
  // calls return the same string.
  static const std::string text = [] {
    const std::string order = headings({Written::always, Written::treatment, Written::by_default, Written::given});
    const std::string always = headings({Written::always});
    const std::string treatments = treatment_rules();
    const std::string defaults = headings({Written::by_default});
    const std::string given = headings({Written::given});
    const std::string required = required_items();
    const std::string carried = carry_phrases();
    const std::string own = visit_own_headings();
    const std::string example = domain::heading("段落名稱");
    // Each section name is also a placeholder, so system.txt can write {{name}} for any section's
    // heading. They are added after the fixed names, and fill_template takes the last entry with a
    // matching key.
    std::vector<std::pair<std::string, std::string>> named;  // {{過去病史}}: a section the rules name
    for (const auto& section : domain::record_sections())
      named.emplace_back(section.name, domain::heading(section.name));
    std::vector<std::pair<std::string_view, std::string_view>> values{{"section_order", order},
                                                                      {"always_written", always},
                                                                      {"treatment_rules", treatments},
                                                                      {"default_sections", defaults},
                                                                      {"given_sections", given},
                                                                      {"required_items", required},
                                                                      {"section_heading", example},
                                                                      {"heading_open", domain::heading_open},
                                                                      {"missing", domain::missing_mark},
                                                                      {"carry_phrases", carried},
                                                                      {"visit_own", own}};
    for (const auto& [name, heading] : named) values.emplace_back(name, heading);
    return fill_template(prompt_text::named("system.txt"), values);
  }();
  return text;
}

}  // namespace

// Copies text up to each "{{" and looks for the first "}}" after it. A known name is replaced and
// skipped; an unknown name, or a "{{" with no closing, is copied as just "{{" and scanning resumes
// after it. Example: "a{{x}}b" with x set to "{{y}}" gives "a{{y}}b", because a value is never
// scanned again.
std::string fill_template(std::string_view text,
                          const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  std::string out;
  while (!text.empty()) {
    auto open = text.find("{{");
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    auto close = text.find("}}");
    auto name = close == std::string_view::npos ? std::string_view{} : text.substr(2, close - 2);
    const std::string_view* value = nullptr;
    for (const auto& [key, v] : values) {
      if (key == name) value = &v;
    }
    if (value) {
      out += *value;
      text.remove_prefix(close + 2);
    } else {
      out += "{{";
      text.remove_prefix(2);
    }
  }
  return out;
}

Prompt build_prompt(std::string_view notes, const std::vector<domain::Answer>& answers,
                    const std::optional<std::string>& current_draft,
                    const std::optional<std::string>& previous_record) {
  auto answer_text = format_answers(answers);
  auto previous_text = format_previous(previous_record);
  // Revision needs both: answers without a draft, or a draft without answers, gives a fresh draft
  // from the notes.
  bool revising = !answers.empty() && current_draft && !current_draft->empty();
  auto user = revising
                  ? fill_template(prompt_text::named("revise.txt"), {{"notes", notes},
                                                                     {"current_draft", *current_draft},
                                                                     {"answers", answer_text},
                                                                     {"previous_record", previous_text},
                                                                     {"missing", domain::missing_mark}})
                  : fill_template(prompt_text::named("draft.txt"),
                                  {{"notes", notes}, {"answers", answer_text}, {"previous_record", previous_text}});
  // The cached system text is copied into each Prompt.
  return {system_text(), std::move(user)};
}

}  // namespace corvane::ai
