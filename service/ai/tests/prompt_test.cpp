/*
 * Tests build_prompt's text against the domain tables it is written from. The system text is
 * checked so that each section list matches record_sections filtered by its Written kind in table
 * order, the required items, gap rules, carry-forward phrases and this-visit sections all agree
 * with the lexicon, and no template marker is left. Most checks find one prompt line by a phrase
 * only that line holds, cut part of it out with part_of_line, and compare the 【】 headings there
 * with the table. The user text is checked for fresh drafts, revisions and follow-ups.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ai/prompt.h"
#include "domain/lexicon.h"
#include "domain/record_format.h"
#include "support/utf8.h"

namespace corvane::ai {
namespace {

using domain::Written;

// All system checks read this one prompt, built once from a one-character note with no answers,
// draft or previous record.
const std::string& system_prompt() {
  static const std::string text = build_prompt("x", {}, std::nullopt, std::nullopt).system;
  return text;
}

// The part of the prompt line holding `line` that lies after `after` and before `before` (an
// empty marker: from the line's start, or to its end).
std::string part_of_line(const std::string& text, std::string_view line, std::string_view after,
                         std::string_view before) {
  // A line not found gives "", which callers treat as a failure.
  const std::size_t at = text.find(line);
  if (at == std::string::npos) return "";
  // On the first line rfind returns npos, and npos + 1 wraps to 0, the text's start.
  const std::size_t start = text.rfind('\n', at) + 1;
  // If no newline follows, find gives npos and substr runs to the end of the text.
  std::string out = text.substr(start, text.find('\n', at) - start);
  if (!after.empty()) out.erase(0, out.find(after) + after.size());
  if (!before.empty()) out.erase(out.find(before));
  return out;
}

// The section names of 【】 headings, in the order written.
std::vector<std::string> headings_in(std::string_view text) {
  std::vector<std::string> out;
  // Each 【 starts a name running to the next 】; the marker's width is taken as its byte length,
  // since it is a multi-byte character.
  for (std::size_t open = text.find("【"); open != std::string_view::npos; open = text.find("【", open + 1)) {
    const std::size_t name = open + std::string_view("【").size();
    out.emplace_back(text.substr(name, text.find("】", name) - name));
  }
  return out;
}

// Walks the table rather than kinds, so the result is in table order whatever order kinds lists.
std::vector<std::string> table_sections(const std::vector<Written>& kinds) {
  std::vector<std::string> out;
  for (const auto& section : domain::record_sections())
    if (std::find(kinds.begin(), kinds.end(), section.written) != kinds.end()) out.push_back(section.name);
  return out;
}

struct SectionList {
  const char* name;
  const char* line;  // words only that line of the prompt holds
  // after and before are cut markers as part_of_line takes them; empty means the line's start or
  // end.
  const char* after;
  const char* before;
  std::vector<Written> kinds;  // the table's sections it lists
};

class PromptSectionList : public ::testing::TestWithParam<SectionList> {};

TEST_P(PromptSectionList, ListsTheTablesSectionsOfItsKindInTableOrder) {
  const SectionList& c = GetParam();
  const std::string part = part_of_line(system_prompt(), c.line, c.after, c.before);
  ASSERT_FALSE(part.empty()) << system_prompt();
  EXPECT_EQ(headings_in(part), table_sections(c.kinds)) << part;
}

// Each case cuts its line by first occurrences: Order keeps what follows the first "：", while
// AlwaysWritten keeps what precedes its own phrase.
INSTANTIATE_TEST_SUITE_P(
    SystemText, PromptSectionList,
    ::testing::Values(SectionList{"Order",
                                  "段落依下列順序",
                                  "：",
                                  "",
                                  {Written::always, Written::treatment, Written::by_default, Written::given}},
                      SectionList{"AlwaysWritten", "一律要寫", "", "一律要寫", {Written::always}},
                      SectionList{
                          "OnlyWithTheirTreatment", "只在本次有", "", "；", {Written::treatment, Written::by_default}},
                      SectionList{"WrittenWhenNoTreatmentShows", "仍要寫", "仍要寫", "", {Written::by_default}},
                      SectionList{"OnlyWhenTheNotesGiveThem", "只在看診重點有", "", "只在", {Written::given}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Prompt, StatesEachSectionsRequiredItemsInTableOrderWithNoPlaceholderLeft) {
  const std::string& system = system_prompt();
  std::string expected;
  for (const auto& section : domain::record_sections())
    if (!section.required.empty()) expected += "  - " + section.name + "：" + section.required + "\n";
  // The "- " after the block means the next top-level item follows, so the block holds exactly
  // these entries, in table order.
  EXPECT_NE(system.find("各段的必要項目：\n" + expected + "- "), std::string::npos) << system;
  // Guards against the table losing that section, which would still let the block check pass.
  EXPECT_NE(expected.find("  - 診斷："), std::string::npos);
  // A "{{" left behind would be an unfilled template field.
  EXPECT_EQ(system.find("{{"), std::string::npos) << system;
}

// A section the gap check asks for whenever it is missing must be one every draft writes, or
// every draft that follows the prompt gets that question.
TEST(Prompt, AlwaysWritesEverySectionTheGapCheckAsksForWhenMissing) {
  const auto always = headings_in(part_of_line(system_prompt(), "一律要寫", "", "一律要寫"));
  for (const auto& rule : domain::lexicon().gap_rules) {
    // Only rules whose sole condition is "absent" ask whenever the section is missing.
    if (rule.conditions != std::vector<std::string>{"absent"}) continue;
    EXPECT_NE(std::find(always.begin(), always.end(), rule.field), always.end()) << rule.field;
  }
}

TEST(Prompt, SystemTextNamesTheSectionsInOrderAndTheMissingMarker) {
  auto system = build_prompt("x", {}, std::nullopt, std::nullopt).system;
  std::size_t at = 0;
  // Each heading is searched from where the previous one was found, so any other order fails.
  for (auto section : {"【主訴】", "【現病史】", "【舌診】", "【脈診】", "【辨證】", "【治則】", "【處方】", "【針灸】",
                       "【傷科】", "【醫囑】"}) {
    auto found = system.find(section, at);
    ASSERT_NE(found, std::string::npos) << section;
    at = found;
  }
  EXPECT_NE(system.find("（未記載）"), std::string::npos);
}

TEST(Prompt, NamesEachCarryingPhraseWithTheSectionsTheDrafterCarriesForIt) {
  const domain::Lexicon& lx = domain::lexicon();
  ASSERT_FALSE(lx.carried_sections.empty());
  for (std::size_t i = 0; i < lx.carried_sections.size(); ++i) {
    // Phrase i pairs with carried_sections[i]; the term is encoded to UTF-8 and wrapped in 「」 as
    // the prompt writes it.
    const std::string phrase = "「" + support::utf8::encode(lx.carry_forward.term(i)) + "」";
    const std::size_t at = system_prompt().find(phrase);
    ASSERT_NE(at, std::string::npos) << phrase;
    const std::size_t arrow = system_prompt().find("→", at);
    // The list after the arrow ends at whichever of the two delimiters comes first, and must be
    // the headings joined with nothing between them.
    const std::size_t end = std::min(system_prompt().find("；", arrow), system_prompt().find("。", arrow));
    std::string expected;
    for (const std::string& section : lx.carried_sections[i]) expected += domain::heading(section);
    EXPECT_EQ(system_prompt().substr(arrow + std::string("→").size(), end - arrow - std::string("→").size()), expected)
        << phrase;
  }
}

TEST(Prompt, NeverCarriesTheSectionsOfThisVisitsOwnAccount) {
  std::vector<std::string> own;
  for (const auto& section : domain::record_sections())
    if (section.this_visit) own.push_back(section.name);
  ASSERT_FALSE(own.empty());
  // The this-visit sections must appear in table order between the two markers.
  EXPECT_EQ(headings_in(part_of_line(system_prompt(), "一律不從上次病歷帶入", "處方之後。", "是本次的情形")), own);
}

TEST(Prompt, DraftOrRevisionCarriesTheDoctorsWordsVerbatim) {
  // The "{{answers}}" in the notes must come through verbatim, so template filling never
  // substitutes inside the doctor's text.
  const std::string notes = "R knee pain {{answers}} 2w";
  const std::vector<domain::Answer> answers = {{"主訴：持續多久？", "兩週"}, {"舌診：舌苔？", "  "}};
  const std::string current = "【主訴】右膝痛（未記載）";

  // A fresh draft has no current record, so the current text must not appear.
  auto fresh = build_prompt(notes, {}, std::nullopt, std::nullopt).user;
  EXPECT_NE(fresh.find(notes), std::string::npos);
  EXPECT_EQ(fresh.find(current), std::string::npos);

  auto revision = build_prompt(notes, answers, current, std::nullopt).user;
  EXPECT_NE(revision.find(notes), std::string::npos);
  EXPECT_NE(revision.find(current), std::string::npos);
  EXPECT_NE(revision.find("問：主訴：持續多久？\n答：兩週"), std::string::npos);
  EXPECT_EQ(revision.find("舌診：舌苔？"), std::string::npos);  // a blank answer says nothing

  // Answers without a draft to revise still reach the model as facts.
  EXPECT_NE(build_prompt(notes, answers, std::nullopt, std::nullopt).user.find("答：兩週"), std::string::npos);
}

TEST(Prompt, AFollowUpCarriesThePreviousSignedRecordUnderItsOwnLabel) {
  const std::string previous = "【處方】加味逍遙散 5g，每日三次（TID），7天";
  const std::vector<domain::Answer> answers = {{"主訴：持續多久？", "兩週"}};
  const std::string label = "===== 上次已簽署病歷 =====\n" + previous + "\n===== 上次已簽署病歷結束 =====";
  // Checked for both a fresh draft and a revision; a previous record of only blanks counts as
  // none, and then neither label nor template marker may remain.
  for (const auto& current : {std::optional<std::string>(), std::optional<std::string>("【主訴】（未記載）")}) {
    EXPECT_NE(build_prompt("續前方", answers, current, previous).user.find(label), std::string::npos);
    for (const auto& none : {std::optional<std::string>(), std::optional<std::string>(" \n")}) {
      const std::string user = build_prompt("續前方", answers, current, none).user;
      EXPECT_EQ(user.find("上次已簽署病歷"), std::string::npos) << user;
      EXPECT_EQ(user.find("{{"), std::string::npos) << user;
    }
  }
}

}  // namespace
}  // namespace corvane::ai
