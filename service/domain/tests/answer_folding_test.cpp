/*
 * Checks how demo_draft folds answers into a given draft; each answer pairs a question, whose
 * section comes before its full-width colon, with the doctor's reply. The cases show a reply
 * replacing that section's （未記載） markers, spreading over several markers in order, creating a
 * missing section in its record place, or being appended after ， where no marker is left. Blank
 * replies change nothing, and a missing or blank draft is first drafted from the notes.
 */
#include <gtest/gtest.h>

#include "domain/drafter.h"

namespace corvane::domain {
namespace {

// Holds no 脈診 or 診斷 section, so answers for them must create one. It marks 主訴, 舌診, 治則 and each
// part of 處方, so answers can fill markers that sit beside typed words.
const std::string draft_record =
    "【主訴】右側腰痛 （未記載）\n"
    "【現病史】搬重物後\n"
    "【舌診】舌淡紅，苔（未記載）\n"
    "【辨證】氣滯血瘀\n"
    "【治則】（未記載）\n"
    "【處方】身痛逐瘀湯 （未記載），（未記載），（未記載）天\n"
    "【醫囑】熱敷";

struct FoldCase {
  const char* name;
  std::vector<Answer> answers;
  std::string expected;
};

class Folding : public ::testing::TestWithParam<FoldCase> {};

// The notes say 右腰痛 and the draft says 右側腰痛, and every expected record keeps the draft's wording,
// so a given draft is folded into rather than redrafted from the notes.
TEST_P(Folding, ChangesOnlyTheAnsweredSection) {
  EXPECT_EQ(demo_draft("右腰痛 搬重物後", GetParam().answers, draft_record, std::nullopt), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Folding,
    ::testing::Values(
        FoldCase{"ReplacesTheMarker",
                 {{"治則：治則為何？", "活血化瘀"}},
                 "【主訴】右側腰痛 （未記載）\n【現病史】搬重物後\n【舌診】舌淡紅，苔（未記載）\n【辨證】氣滯血瘀\n"
                 "【治則】活血化瘀\n【處方】身痛逐瘀湯 （未記載），（未記載），（未記載）天\n【醫囑】熱敷"},
        FoldCase{"CreatesAMissingSectionInItsPlace",
                 {{"脈診：脈象為何？", "脈弦"}},
                 "【主訴】右側腰痛 （未記載）\n【現病史】搬重物後\n【舌診】舌淡紅，苔（未記載）\n【脈診】脈弦\n"
                 "【辨證】氣滯血瘀\n【治則】（未記載）\n【處方】身痛逐瘀湯 （未記載），（未記載），（未記載）天\n"
                 "【醫囑】熱敷"},
        FoldCase{"SpreadsOneAnswerOverThePiecesItFills",
                 {{"處方：處方每次幾克、一天幾次、共開幾天？", "6g tid 7天"}},
                 "【主訴】右側腰痛 （未記載）\n【現病史】搬重物後\n【舌診】舌淡紅，苔（未記載）\n【辨證】氣滯血瘀\n"
                 "【治則】（未記載）\n【處方】身痛逐瘀湯 6g，每日三次（TID），7天\n【醫囑】熱敷"},
        FoldCase{"DoesNotRepeatTheWordsAroundTheMarker",
                 {{"舌診：舌苔顏色？", "苔薄白"}, {"主訴：持續多久？", "3天"}},
                 "【主訴】右側腰痛 3 天\n【現病史】搬重物後\n【舌診】舌淡紅，苔薄白\n【辨證】氣滯血瘀\n"
                 "【治則】（未記載）\n【處方】身痛逐瘀湯 （未記載），（未記載），（未記載）天\n【醫囑】熱敷"},
        FoldCase{
            "AppendsWhereNoMarkerWasAndSkipsBlankAnswers",
            {{"醫囑：衛教？", "避免提重物"}, {"辨證：證型？", "  \u3000 "}},
            "【主訴】右側腰痛 （未記載）\n【現病史】搬重物後\n【舌診】舌淡紅，苔（未記載）\n【辨證】氣滯血瘀\n"
            "【治則】（未記載）\n【處方】身痛逐瘀湯 （未記載），（未記載），（未記載）天\n【醫囑】熱敷，避免提重物"},
        FoldCase{"LeavesUnplacedWordsAtTheEndOfTheSection",
                 {{"處方：處方每次幾克？", "6g 吃完再回診"}},
                 "【主訴】右側腰痛 （未記載）\n【現病史】搬重物後\n【舌診】舌淡紅，苔（未記載）\n【辨證】氣滯血瘀\n"
                 "【治則】（未記載）\n【處方】身痛逐瘀湯 6g，吃完再回診，（未記載）天\n【醫囑】熱敷"}),
    [](const auto& info) { return std::string(info.param.name); });

// One answer is split over labelled slots by what each word is: in 理筋 右膝 the technique fills 手法
// and the site fills 部位, and points typed with a space between them are joined by 、.
TEST(Folding, FillsTechniqueSiteAndPointsByTheirLabels) {
  const std::string draft =
      "【主訴】右側膝痛 2 天\n【針灸】針刺：（未記載）\n【傷科】手法：（未記載）；部位：（未記載）";
  EXPECT_EQ(demo_draft("", {{"針灸：穴位？", "右委中 陽陵泉"}, {"傷科：部位？", "右膝"}}, draft, std::nullopt),
            "【主訴】右側膝痛 2 天\n【針灸】針刺：右委中、陽陵泉\n【傷科】手法：（未記載）；部位：右膝");
  EXPECT_EQ(demo_draft("", {{"傷科：手法與部位？", "理筋 右膝"}}, draft, std::nullopt),
            "【主訴】右側膝痛 2 天\n【針灸】針刺：（未記載）\n【傷科】手法：理筋；部位：右膝");
}

// A missing draft and a whitespace-only draft must both lead to drafting the notes, then folding
// the answer into that record.
TEST(Folding, WithoutADraftDraftsTheNotesFirst) {
  const std::vector<Answer> answers = {{"治則：治則為何？", "活血化瘀"}};
  for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>(" \n")})
    EXPECT_EQ(demo_draft("腰痛3天 氣滯血瘀", answers, none, std::nullopt),
              "【主訴】腰痛 3 天\n【現病史】（未記載）\n【舌診】（未記載）\n【脈診】（未記載）\n【辨證】氣滯血瘀\n"
              "【診斷】（未記載）\n【治則】活血化瘀\n【處方】（未記載）\n【醫囑】（未記載）");
}

// Each question holds only a section and ？, so the section name alone decides where each answer
// goes; 脈診 and 診斷 are created, and check_gaps finds nothing to report.
TEST(Folding, AnsweredDraftPassesTheGapCheckForThoseSections) {
  const std::string folded = demo_draft("",
                                        {{"主訴：多久？", "3天"},
                                         {"舌診：舌苔？", "白"},
                                         {"治則：？", "活血化瘀"},
                                         {"處方：？", "6g tid 7天"},
                                         {"脈診：？", "脈弦"},
                                         {"診斷：？", "M54.50"}},
                                        draft_record, std::nullopt);
  EXPECT_TRUE(check_gaps(folded).empty()) << folded;
}

}  // namespace
}  // namespace corvane::domain
