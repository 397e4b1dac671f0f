/*
 * Checks the gap checker: which sections of a rendered record it asks about, and what the question
 * and the reason say. Three complete sample records serve as bases. Each case edits a few sections
 * with with_section, which re-parses and re-renders the record every time, then compares the
 * ordered list of gap fields from check_gaps. Some cases first build the record from free notes
 * with demo_draft, so they also test how the drafter's output and the checker agree. Every
 * comparison is on order as well as membership, except the last test, which uses sets.
 */
#include <gtest/gtest.h>

#include <set>

#include "domain/drafter.h"
#include "domain/record_text.h"
#include "record_sections.h"

namespace corvane::domain {
namespace {

// A complete record with a 處方 section and no 針灸 section. It is the base for most single-section
// edits, so any case that expects one gap relies on this text having none of its own.
const std::string internal_record =
    "【主訴】右側腰痛 3 天\n"
    "【現病史】搬重物後起病\n"
    "【舌診】舌淡紅，苔白\n"
    "【脈診】脈弦\n"
    "【辨證】氣滯血瘀\n"
    "【診斷】M54.50\n"
    "【治則】活血化瘀、行氣止痛\n"
    "【處方】身痛逐瘀湯 6g、杜仲 1g，每日三次（TID），7天\n"
    "【醫囑】避免提重物，熱敷";

// A complete record that treats with 針灸 and has no 處方 section. The 治則 contradiction case uses its
// 辨證 of 風寒濕痺.
const std::string acupuncture_record =
    "【主訴】頸部僵痛 2 天\n"
    "【現病史】落枕\n"
    "【舌診】舌淡紅，苔薄白\n"
    "【脈診】脈浮緊\n"
    "【辨證】風寒濕痺\n"
    "【診斷】M54.2 頸部疼痛\n"
    "【治則】祛風散寒、舒筋活絡\n"
    "【針灸】電針：風池、右肩井、後谿，留針20分鐘\n"
    "【醫囑】保暖，3天後回診";

// A complete record written under other headings: 望診, 切診, 證型, 病名, 治法 and 用藥, plus a 傷科 section.
// The tests expect these to satisfy the standard fields, and a gap found in 病名 to be reported
// under the field 診斷.
const std::string trauma_record =
    "【主訴】右踝扭傷 1 天\n"
    "【現病史】昨日跌倒\n"
    "【望診】舌淡紅，苔白\n"
    "【切診】脈弦\n"
    "【證型】瘀血阻絡\n"
    "【病名】S93.401A\n"
    "【治法】活血化瘀、通絡止痛\n"
    "【用藥】復元活血湯 4 g，tid，5 天\n"
    "【傷科】手法：理筋、整復；部位：右踝\n"
    "【醫囑】冰敷，避免負重";

// Keeps only each gap's field, in the order check_gaps returned them, so the vector comparisons
// check both which sections are asked and their order.
std::vector<std::string> fields(const std::vector<Gap>& gaps) {
  std::vector<std::string> out;
  for (const Gap& g : gaps) out.push_back(g.field);
  return out;
}

// The record with one section's body replaced, or the section removed when body is null.
std::string with_section(const std::string& record, const std::string& heading, const char* body) {
  // Going through parse_record and render_record means even an unchanged record comes back
  // re-rendered. The expectations therefore hold for the rendered form, not for the raw literal.
  Record r = parse_record(record);
  for (auto it = r.sections.begin(); it != r.sections.end(); ++it)
    if (it->heading == heading) {
      if (body) it->lines = {body};
      else r.sections.erase(it);
      // Returns at once, because erase invalidates the iterator the loop would otherwise advance.
      return render_record(r);
    }
  // A heading that is absent is appended with the body. A null body for an absent heading leaves
  // the record unchanged apart from re-rendering.
  if (body) r.sections.push_back({heading, {body}});
  return render_record(r);
}

// Each literal is copied into the initializer list. An empty expected vector means check_gaps must
// return no gap at all.
TEST(CheckGaps, CompleteRecordsOfEachKindHaveNoGaps) {
  for (const std::string& record : {internal_record, acupuncture_record, trauma_record})
    EXPECT_EQ(fields(check_gaps(record)), std::vector<std::string>{}) << record;
}

// One parameter of the OneOmission suite: a single edit to one base record, and the one gap that
// edit must produce.
struct Omission {
  const char* name;
  // Points at one of the namespace-scope records, which outlive every parameter.
  const std::string* record;
  const char* heading;
  const char* body;           // null removes the section
  const char* field;          // the one gap expected
  const char* question_part;  // a phrase the question must contain
};

// Parameterised fixture, so that each Omission runs as its own named test.
class OneOmission : public ::testing::TestWithParam<Omission> {};

TEST_P(OneOmission, GivesExactlyItsGap) {
  const Omission& o = GetParam();
  const std::string record = with_section(*o.record, o.heading, o.body);
  const auto gaps = check_gaps(record);
  // ASSERT rather than EXPECT, because the next lines read gaps[0] and must not run when the list
  // is empty or different.
  ASSERT_EQ(fields(gaps), std::vector<std::string>{o.field}) << record;
  // The question only has to contain the phrase. Its exact wording is left free.
  EXPECT_NE(gaps[0].question.find(o.question_part), std::string::npos) << gaps[0].question;
  // rfind with position 0 can only match at the start, so this checks that the reason begins with
  // the reviewer prefix.
  EXPECT_EQ(gaps[0].reason.rfind("健保審查：", 0), 0u) << gaps[0].reason;
}

// The last argument names each instance after Omission::name. gtest accepts only letters, digits
// and underscores in such names, which is why every name here is plain ASCII.
INSTANTIATE_TEST_SUITE_P(
    Records, OneOmission,
    ::testing::Values(
        Omission{"NoChiefComplaint", &internal_record, "主訴", nullptr, "主訴", "主要不適"},
        Omission{"ComplaintWithoutDuration", &internal_record, "主訴", "右側腰痛", "主訴", "多久"},
        Omission{"PairedPartWithoutSide", &internal_record, "主訴", "膝痛 2 週", "主訴", "左側、右側"},
        Omission{"SideOfAnotherPartInTheHistory", &trauma_record, "主訴", "膝痛 2 週", "主訴", "左側、右側"},
        Omission{"EarWithoutSide", &internal_record, "主訴", "耳鳴 2 週", "主訴", "左側、右側"},
        Omission{"HandWithoutSide", &internal_record, "主訴", "手麻 3 天", "主訴", "左側、右側"},
        Omission{"NeitherSideNorDuration", &internal_record, "主訴", "膝痛", "主訴", "（左／右）及持續多久"},
        Omission{"ComplaintMarker", &internal_record, "主訴", "（未記載） 3 天", "主訴", "主要不適"},
        Omission{"HistoryMarker", &internal_record, "現病史", "（未記載）", "現病史", "因何"},
        Omission{"NoTongue", &internal_record, "舌診", nullptr, "舌診", "舌苔"},
        Omission{"TongueWithoutCoating", &internal_record, "舌診", "舌淡紅，苔（未記載）", "舌診", "舌苔"},
        Omission{"TongueWithoutBody", &internal_record, "舌診", "苔薄白", "舌診", "舌質"},
        Omission{"CoatingAloneWithoutBody", &internal_record, "舌診", "苔黃膩", "舌診", "舌質"},
        Omission{"PulseMarker", &internal_record, "脈診", "（未記載）", "脈診", "脈象"},
        Omission{"PrescriptionWithoutPattern", &internal_record, "辨證", nullptr, "辨證", "證型"},
        Omission{"NoPrinciple", &internal_record, "治則", "（未記載）", "治則", "治則"},
        Omission{"FormulaWithoutDays", &internal_record, "處方", "身痛逐瘀湯 6g，每日三次（TID）", "處方", "共開幾天"},
        Omission{"OneDrugWithoutDose", &internal_record, "處方", "身痛逐瘀湯 6g、杜仲，每日三次（TID），7天", "處方",
                 "每次幾克"},
        Omission{"FormulaWithoutFrequency", &internal_record, "處方", "身痛逐瘀湯 6g，（未記載），7天", "處方",
                 "一天幾次"},
        Omission{"UsageWithoutDrug", &internal_record, "處方", "（未記載），每日三次（TID），7天", "處方",
                 "方劑或藥材"},
        Omission{"NoAdvice", &internal_record, "醫囑", nullptr, "醫囑", "衛教"},
        Omission{"OptionalSectionMarker", &internal_record, "過敏史", "（未記載）", "過敏史", "過敏史"},
        Omission{"AcupunctureWithoutPoints", &acupuncture_record, "針灸", "電針，留針20分鐘", "針灸", "穴位"},
        Omission{"NeedlingNamedElsewhereWithoutPoints", &internal_record, "處置", "電針 20 分鐘", "針灸", "穴位"},
        Omission{"TraumaWithoutSite", &trauma_record, "傷科", "手法：理筋、整復；部位：（未記載）", "傷科", "部位"},
        Omission{"ColdPatternCoolingPrinciple", &acupuncture_record, "治則", "清熱利濕", "治則", "風寒濕痺"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case rewrites sections in ways the checker must accept as complete: a visit with no drug,
// one-sided parts written in other forms, sides given in another section, and markers placed
// beside content that is written. Every case expects an empty gap list.
TEST(CheckGaps, AsksNothingThatDoesNotApplyToTheVisit) {
  struct Case {
    const char* name;
    const std::string* record;
    std::vector<std::pair<const char*, const char*>> sections;  // heading, body
  };
  const Case cases[] = {
      {"NoInternalDrug", &internal_record, {{"處方", "本次未開內服藥"}}},
      {"OintmentBesideGranules", &internal_record, {{"處方", "消風散 4g、外用紫雲膏，每日三次（TID），7天"}}},
      {"NoDrugPrescribed", &internal_record, {{"處方", "未開立藥物"}}},
      {"NoDrugThisVisit", &internal_record, {{"處方", "本次未開立藥物"}}},
      {"TraumaCareOnly", &trauma_record, {{"處方", "僅傷科處置"}}},
      {"AcupunctureOnly", &acupuncture_record, {{"處方", "無（僅針灸治療）"}}},
      {"LowerBack", &internal_record, {{"主訴", "腰痛3天"}}},
      {"Stomach", &internal_record, {{"主訴", "胃脘痛2週"}}},
      {"WholeHead", &internal_record, {{"主訴", "頭痛 3 天"}}},
      {"Duodenum", &internal_record, {{"主訴", "十二指腸潰瘍 3 個月"}}},
      {"ColdHandsAndFeet", &internal_record, {{"主訴", "手腳冰冷 1 年"}}},
      {"Insomnia", &internal_record, {{"主訴", "失眠 2 週"}}},
      {"TongueEdgesAndTip", &internal_record, {{"舌診", "舌邊尖紅苔薄黃"}}},
      {"TongueTip", &internal_record, {{"舌診", "舌尖紅，苔白"}}},
      {"SwollenTongueWithTeethMarks", &internal_record, {{"舌診", "舌淡胖有齒痕，苔白"}}},
      {"DarkTongue", &internal_record, {{"舌診", "舌暗，苔白"}}},
      {"MassageAndNeedlingOnlyAdvised",
       &internal_record,
       {{"主訴", "失眠 2 週"}, {"醫囑", "睡前自行按摩湧泉，下次可考慮針灸"}}},
      {"PastNeedlingInTheHistory", &internal_record, {{"主訴", "胃脘痛2週"}, {"現病史", "曾針灸治療，效果不佳"}}},
      {"ScrapingAloneOnASite", &internal_record, {{"處方", "不開藥"}, {"針灸", "刮痧：頸背，膀胱經 雙側 出痧"}}},
      {"CuppingAloneOnASite", &internal_record, {{"處方", "本次未開立藥物"}, {"針灸", "拔罐：肩背，10分鐘"}}},
      {"PointsSidedInEnglish",
       &acupuncture_record,
       {{"主訴", "左肩痛 3 個月"}, {"針灸", "穴位：肩髃（L）、肩髎、肩貞，EA 20min"}}},
      {"PointSidedByALetterBefore",
       &acupuncture_record,
       {{"主訴", "右膝痛 2 週"}, {"針灸", "R 犢鼻、陽陵泉，留針20分"}}},
      {"NeckAndShouldersAcrossTheSpine", &internal_record, {{"主訴", "肩頸僵硬 1 個月"}}},
      {"ScantCoatingWrittenAfterIt", &internal_record, {{"舌診", "舌紅，苔少"}}},
      {"SideOfTheComplaintInTheTraumaSite", &trauma_record, {{"主訴", "踝痛改善，回診"}}},
      {"SideOfTheComplaintInTheDiagnosis",
       &internal_record,
       {{"主訴", "膝痛 2 週"}, {"診斷", "左膝退化性關節炎 M17.12"}}},
      {"MarkerBesideADroppedDrug",
       &internal_record,
       {{"處方", "定經湯 4g、菟絲子 1g，TID，7天（續前方），去香附 （未記載）、加續斷 1g"}}},
      {"MarkerBesideAWrittenSite", &trauma_record, {{"傷科", "手法：理筋、點按；部位：（未記載），右踝"}}},
      {"InjuryFromAMissedStep", &trauma_record, {{"現病史", "下樓梯踩空，外踝腫痛"}}},
      {"InjuredAtASport", &trauma_record, {{"現病史", "打籃球，外踝腫痛"}}},
      {"InjuryToldInEnglish", &trauma_record, {{"現病史", "after fall on outstretched hand，swelling"}}},
      {"StiffNeckOnWaking",
       &trauma_record,
       {{"主訴", "頸痛 1 天"}, {"現病史", "睡醒後轉頭困難，枕頭太高"}, {"傷科", "手法：理筋；部位：頸"}}},
      {"WearWithoutInjury", &trauma_record, {{"主訴", "右膝痛 半年"}, {"現病史", "退化，無外傷，上下樓痛"}}},
  };
  // Edits are applied in the listed order, and each one re-parses the previous result.
  for (const Case& c : cases) {
    std::string record = *c.record;
    for (const auto& [heading, body] : c.sections) record = with_section(record, heading, body);
    EXPECT_EQ(fields(check_gaps(record)), std::vector<std::string>{}) << c.name << "\n" << record;
  }
}

// Builds records from free notes that state no internal drug, a treatment-only visit, or a daily
// total split over doses. The test only requires that 處方 is never asked; other gaps may still
// appear.
TEST(CheckGaps, DraftOfNotesThatGiveNoDrugOrADailyTotalAsksNothingAboutThePrescription) {
  const char* const notes[] = {
      "胃脹 2週 舌淡紅 苔白 脈弦 肝胃不和 疏肝和胃 本次未開內服藥 少量多餐",
      "胃脹 2週 舌淡紅 苔白 脈弦 肝胃不和 疏肝和胃 未開立藥物 少量多餐",
      "頸部僵痛 2天 舌淡紅 苔白 脈弦 風寒 疏風散寒 針 風池 後谿 無（僅針灸治療） 熱敷",
      "腰痛 2天 舌淡紅 苔白 脈弦 瘀血阻絡 活血止痛 推拿 理筋 腰部 僅傷科處置 避免提重物",
      "胃脹 2週 舌淡紅 苔白 脈弦 肝胃不和 疏肝和胃 平胃散 4g 四逆散 3g 共7g/日 分三次 7天 少量多餐",
      "胃脹 2週 舌淡紅 苔白 脈弦 肝胃不和 疏肝和胃 平胃散 4g 四逆散 3g 每日共7g tid 7天 少量多餐",
  };
  // No answers and no previous record, so the draft rests on the notes alone.
  for (const char* note : notes) {
    const std::string record = demo_draft(note, {}, std::nullopt, std::nullopt);
    const auto asked = fields(check_gaps(record));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "處方"), 0) << record;
  }
}

// Pairs a pattern with a principle. A pair marked true must give exactly one gap, 治則, whose
// question names the pattern. A false pair must give none, even where the words overlap, as 寒熱錯雜
// with 清熱散寒 does.
TEST(CheckGaps, FlagsAPrincipleThatGoesAgainstThePattern) {
  struct Pair {
    const char* pattern;
    const char* principle;
    bool contradicts;
  };
  const Pair pairs[] = {
      {"風寒濕痺", "清熱利濕", true},  {"肝膽濕熱", "溫中散寒", true},  {"氣虛", "疏肝理氣、活血化瘀", true},
      {"氣滯血瘀", "補氣養血", true},  {"腎陽虛", "滋陰清熱", true},    {"外感風寒", "辛涼解表", true},
      {"氣滯血瘀", "活血化瘀", false}, {"腎陽虛", "溫補腎陽", false},   {"陰虛火旺", "滋陰降火", false},
      {"寒熱錯雜", "清熱散寒", false}, {"氣虛血瘀", "益氣活血", false}, {"脾虛濕困", "健脾化濕", false},
      {"外感風寒", "辛溫解表", false}, {"營衛不和", "調和營衛", false}, {"腎陽虛", "溫腎散寒", false},
      {"脾腎陽虛", "溫陽利水", false}, {"腎陽虛", "散寒通絡", true},    {"脾胃虛寒", "溫中散寒", false},
      {"肝火上炎", "溫腎助陽", true},  {"腎陽虛", "瀉火", true},
  };
  for (const Pair& p : pairs) {
    // The pattern is written first and the principle second. Both replace the existing sections of
    // internal_record, so every other section stays complete.
    const std::string record = with_section(with_section(internal_record, "辨證", p.pattern), "治則", p.principle);
    const auto gaps = check_gaps(record);
    EXPECT_EQ(fields(gaps), p.contradicts ? std::vector<std::string>{"治則"} : std::vector<std::string>{})
        << p.pattern << " / " << p.principle;
    // The question must quote the pattern, so that the doctor sees which pattern the principle
    // goes against.
    if (p.contradicts) { EXPECT_NE(gaps[0].question.find(p.pattern), std::string::npos) << gaps[0].question; }
  }
}

// Like the principle test, but the conflict lies between the pattern and the nature of the
// formula. 附子理中湯 is flagged under 肺胃熱盛, passes under 脾胃虛寒, and passes under 寒熱錯雜 when 黃連 is added.
TEST(CheckGaps, FlagsAFormulaWhoseNatureGoesAgainstThePattern) {
  struct Case {
    const char* pattern;
    const char* prescription;
    bool contradicts;
  };
  const Case cases[] = {
      {"肺胃熱盛", "附子理中湯 4g，每日三次（TID），5天", true},
      {"肝膽濕熱", "小青龍湯 4g、黃芩 1g，每日三次（TID），5天", true},
      {"脾胃虛寒", "附子理中湯 4g，每日三次（TID），5天", false},
      {"肺胃熱盛", "清胃散 4g，每日三次（TID），5天", false},
      {"寒熱錯雜", "附子理中湯 4g、黃連 1g，每日三次（TID），5天", false},
  };
  for (const Case& c : cases) {
    // The principle becomes 調和, which the cases expect to raise no 治則 gap. The only gap left to
    // expect is then 處方.
    const std::string record = with_section(
        with_section(with_section(internal_record, "辨證", c.pattern), "治則", "調和"), "處方", c.prescription);
    const auto gaps = check_gaps(record);
    EXPECT_EQ(fields(gaps), c.contradicts ? std::vector<std::string>{"處方"} : std::vector<std::string>{})
        << c.pattern << " / " << c.prescription;
    if (c.contradicts) { EXPECT_NE(gaps[0].question.find(c.pattern), std::string::npos) << gaps[0].question; }
  }
}

// Cases that are complete in every section except one visit-specific requirement. Examples are a
// trauma history with no cause, and needling with no side for a one-sided complaint. Each case
// expects exactly that one field, with a phrase in its question.
TEST(CheckGaps, AsksWhatEachKindOfVisitStillLacks) {
  struct Case {
    const char* name;
    const std::string* record;
    std::vector<std::pair<const char*, const char*>> sections;  // heading, body (null removes it)
    const char* asked;
    const char* question_holds;
  };
  const Case cases[] = {
      {"NoDiagnosis", &internal_record, {{"診斷", nullptr}}, "診斷", "ICD-10"},
      {"OneSidedComplaintNeedledWithoutSides",
       &acupuncture_record,
       {{"主訴", "右側坐骨神經痛 2 週"}, {"針灸", "針刺：腎俞、環跳、委中"}},
       "針灸",
       "左側、右側或雙側"},
      {"TraumaWithoutItsCause", &trauma_record, {{"現病史", "腫痛，不能負重"}}, "現病史", "如何受傷"},
      {"PointsWithOnlyAnEnglishWord",
       &acupuncture_record,
       {{"主訴", "右膝痛 2 週"}, {"針灸", "穴位：犢鼻（EA）、陽陵泉，留針20分"}},
       "針灸",
       "左側、右側或雙側"},
      {"MarkerBesideADrugWithoutDose",
       &internal_record,
       {{"處方", "身痛逐瘀湯 6g、杜仲 （未記載），每日三次（TID），7天"}},
       "處方",
       "每次幾克"},
      {"MarkerBesideATechniqueWithoutSite", &trauma_record, {{"傷科", "手法：理筋；部位：（未記載）"}}, "傷科", "部位"},
      {"FollowUpWithoutTheChange",
       &internal_record,
       {{"現病史", "（未記載）"}, {"處方", "身痛逐瘀湯 6g，每日三次（TID），7天（續前方）"}},
       "現病史",
       "上次就診"},
  };
  // Same edit-then-check loop as above, with null bodies removing sections.
  for (const Case& c : cases) {
    std::string record = *c.record;
    for (const auto& [heading, body] : c.sections) record = with_section(record, heading, body);
    const auto gaps = check_gaps(record);
    ASSERT_EQ(fields(gaps), std::vector<std::string>{c.asked}) << c.name << "\n" << record;
    EXPECT_NE(gaps[0].question.find(c.question_holds), std::string::npos) << c.name << ": " << gaps[0].question;
  }
}

// A record with some sections replaced (a null body removes one) and the fields it is asked.
std::vector<std::string> asked_after(const std::string& record,
                                     const std::vector<std::pair<const char*, const char*>>& sections,
                                     std::vector<Gap>* gaps = nullptr) {
  // Starts from a copy so the caller's record is never changed.
  std::string edited = record;
  for (const auto& [heading, body] : sections) edited = with_section(edited, heading, body);
  const auto found = check_gaps(edited);
  // The caller may pass a vector to receive the full gaps, with their questions, as well as the
  // field names.
  if (gaps) *gaps = found;
  return fields(found);
}

// Works over trauma_record, whose complaint and site are both the right ankle. A site or code on
// the other side is asked. The complaint is not set against needling points chosen on the other
// side, a position the patient lies in, a second treated site, or a code family with no side.
TEST(CheckGaps, AsksWhenASiteOrADiagnosisIsOnTheOtherSideFromTheComplaint) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> sections;  // over trauma_record: 右踝扭傷, 右踝, S93.401A
    std::vector<std::string> asked;
    const char* question_holds;  // in the first question, when one is asked
  };
  const Case cases[] = {
      {"TraumaSite", {{"傷科", "手法：理筋、整復；部位：左踝"}}, {"傷科"}, "左踝"},
      {"TraumaSiteInFreeText", {{"傷科", "左踝理筋，熱敷"}}, {"傷科"}, "左踝"},
      {"InjuryCode", {{"病名", "S93.402A"}}, {"診斷"}, "S93.402A"},
      {"WrittenDiagnosis", {{"病名", "左踝扭傷"}}, {"診斷"}, "左踝"},
      {"CodeAgainstItsOwnName", {{"病名", "右踝扭傷（S93.402A）"}}, {"診斷"}, "S93.402A"},
      {"KneeArthritisCode",
       {{"主訴", "右膝痛 2 週"}, {"傷科", "手法：理筋；部位：右膝"}, {"病名", "M17.12"}},
       {"診斷"},
       "右側"},
      {"FrozenShoulderCode",
       {{"主訴", "左肩痛 1 個月"}, {"傷科", "手法：推拿；部位：左肩"}, {"病名", "M75.01"}},
       {"診斷"},
       "M75.01"},
      {"SciaticaCode", {{"主訴", "右側坐骨神經痛 2 週"}, {"傷科", nullptr}, {"病名", "M54.42"}}, {"診斷"}, "M54.42"},
      {"EnglishSideOfTheComplaint",
       {{"主訴", "L shoulder pain x3mo"}, {"傷科", "手法：推拿；部位：左肩"}, {"病名", "M75.01"}},
       {"診斷"},
       "M75.01"},
      {"KneePainCode",
       {{"主訴", "左膝痛 2 週"}, {"傷科", "手法：理筋；部位：左膝"}, {"病名", "M25.561"}},
       {"診斷"},
       "M25.561"},
      {"KneeStiffnessCode",
       {{"主訴", "右膝僵硬 2 週"}, {"傷科", "手法：理筋；部位：右膝"}, {"病名", "M25.662"}},
       {"診斷"},
       "M25.662"},
      {"SiteAndCodeBoth", {{"傷科", "手法：整復；部位：左踝"}, {"病名", "S93.402A"}}, {"診斷", "傷科"}, "S93.402A"},
      // Not contradictions.
      {"ComplaintOnBothSides",
       {{"主訴", "雙踝扭傷 1 天"}, {"傷科", "手法：整復；部位：左踝"}, {"病名", "S93.402A"}},
       {},
       ""},
      {"ComplaintOnEachSide", {{"主訴", "右踝扭傷、左腕挫傷 1 天"}, {"傷科", "手法：整復；部位：左踝"}}, {}, ""},
      {"ComplaintWithoutSide",
       {{"主訴", "扭傷 1 天"}, {"傷科", "手法：整復；部位：左踝"}, {"病名", "S93.402A"}},
       {},
       ""},
      {"SecondSiteTreated", {{"傷科", "手法：理筋；部位：右踝、左膝"}}, {}, ""},
      {"BothSitesTreated", {{"傷科", "手法：理筋；部位：雙踝"}}, {}, ""},
      {"LyingOnTheOtherSide", {{"傷科", "手法：理筋，患者左側臥；部位：右踝"}}, {}, ""},
      {"UnsidedCodeFamily", {{"病名", "S93.409A"}}, {}, ""},
      {"CodeOnTheComplaintsSide",
       {{"主訴", "左膝痛 2 週"}, {"傷科", "手法：理筋；部位：左膝"}, {"病名", "M25.562"}},
       {},
       ""},
      {"PointsChosenOnTheOtherSide", {{"針灸", "左丘墟、左崑崙、右陽陵泉，留針20分鐘"}}, {}, ""},
      {"PointOnTheOtherSideIn傷科", {{"傷科", "手法：理筋、點按左足三里；部位：右踝"}}, {}, ""},
  };
  // With an empty expected list, gaps stays empty and the question check is skipped.
  for (const Case& c : cases) {
    std::vector<Gap> gaps;
    // Order follows the record. In SiteAndCodeBoth, trauma_record has 【病名】 before 【傷科】, so the
    // gaps come as 診斷 then 傷科, with 病名 reported under 診斷.
    ASSERT_EQ(asked_after(trauma_record, c.sections, &gaps), c.asked) << c.name;
    if (!gaps.empty()) {
      EXPECT_NE(gaps[0].question.find(c.question_holds), std::string::npos) << c.name << ": " << gaps[0].question;
    }
  }
}

// Scalp needles go on the side opposite the weak limbs, and a stroke's own code names the brain's side.
TEST(CheckGaps, TakesScalpNeedlingAndABrainSideAsMeantForAOneSidedWeakness) {
  // Both diagnoses are tried with the same complaint of right-sided weakness and the same
  // left-sided scalp needling. One diagnosis states the side of the limbs and the other gives the
  // brain's side, and both must leave nothing asked.
  const std::pair<const char*, const char*> diagnoses[] = {
      {"診斷", "I69.351 腦梗塞後右側偏癱"},
      {"診斷", "I63.512 左中大腦動脈梗塞"},
  };
  for (const auto& diagnosis : diagnoses)
    EXPECT_EQ(asked_after(internal_record, {{"主訴", "右側肢體無力 3 個月"},
                                            {"現病史", "3個月前中風後起病"},
                                            diagnosis,
                                            {"針灸", "頭皮針：左側運動區、左足運感區，留針30分鐘"}}),
              std::vector<std::string>{})
        << diagnosis.second;
}

// When 辨證 holds only a disease name or a code, 辨證 is asked and the question repeats that name. A
// disease written with a pattern, before it or in brackets, is accepted.
TEST(CheckGaps, AsksThePatternWhenTheDiagnosisSectionHoldsOnlyAWesternDisease) {
  struct Case {
    const char* pattern_section;
    const char* disease;  // named in the question; null when nothing is asked
  };
  const Case cases[] = {
      {"高血壓", "高血壓"},
      {"退化性關節炎", "退化性關節炎"},
      {"GERD", "GERD"},
      {"Hypertension", "Hypertension"},
      {"高血壓，頭暈", "高血壓"},
      {"M17.11", "M17.11"},
      {"肝陽上亢，高血壓", nullptr},
      {"高血壓（肝陽上亢）", nullptr},
      {"胃食道逆流（肝胃鬱熱）", nullptr},
      {"氣滯血瘀", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<Gap> gaps;
    // 治則 is set to 調和 so that a principle check cannot add a second gap beside 辨證.
    const auto asked = asked_after(internal_record, {{"辨證", c.pattern_section}, {"治則", "調和"}}, &gaps);
    ASSERT_EQ(asked, c.disease ? std::vector<std::string>{"辨證"} : std::vector<std::string>{}) << c.pattern_section;
    if (c.disease) { EXPECT_NE(gaps[0].question.find(c.disease), std::string::npos) << gaps[0].question; }
  }
}

// A trauma treatment must give both a site and a technique. A site alone, or a site with only a
// poultice or heat, asks for 手法. Heat alone asks for both, and a technique alone asks for 部位.
TEST(CheckGaps, AsksTheTechniqueOfATraumaTreatmentThatGivesOnlyItsSite) {
  struct Case {
    const char* heading;
    const char* body;
    const char* question_holds;  // null when nothing is asked
  };
  const Case cases[] = {
      {"傷科", "手法：（未記載）；部位：右踝", "手法"},
      {"傷科", "右踝 熱敷", "手法"},
      {"傷科", "右踝，膏布外敷", "手法"},
      {"傷科", "傷科處置：右踝", "手法"},
      {"傷科", "熱敷", "部位與手法"},
      {"傷科", "右踝 理筋 熱敷", nullptr},
      {"傷科", "右踝 筋膜放鬆、撥筋", nullptr},
      {"傷科", "R ankle 理筋", nullptr},
      {"傷科", "理筋 15 min", "部位"},
      {"傷科", "手法：推拿；部位：右踝", nullptr},
      {"推拿", "右踝，15分鐘", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<Gap> gaps;
    // The 傷科 section is removed first, so the case body is the only trauma section. In the last
    // case it sits under 推拿 and is still accepted.
    const auto asked = asked_after(trauma_record, {{"傷科", nullptr}, {c.heading, c.body}}, &gaps);
    ASSERT_EQ(asked, c.question_holds ? std::vector<std::string>{"傷科"} : std::vector<std::string>{}) << c.body;
    if (c.question_holds) { EXPECT_NE(gaps[0].question.find(c.question_holds), std::string::npos) << gaps[0].question; }
  }
}

// A follow-up prescription that writes out the carried formula, with doses, frequency and days,
// and any change, is complete. One that only points back, or adds a drug without a dose, is asked.
TEST(CheckGaps, TakesAFollowUpPrescriptionThatSpellsOutWhatItCarries) {
  struct Case {
    const char* prescription;
    const char* question_holds;  // null when 處方 is not asked
  };
  const Case cases[] = {
      {"續前方：獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天", nullptr},
      {"續前方（獨活寄生湯 4g、杜仲 1g），每日三次（TID），7天", nullptr},
      {"續前方（上次：獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天）", nullptr},
      {"獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天（續前方），續斷 1g，14天", nullptr},
      {"獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天（續前方）\n本次加：續斷 1g", nullptr},
      {"續前方：獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天（本次加續斷 1g）", nullptr},
      {"續前方：獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天；杜仲加至 2g", nullptr},
      {"續前方：獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天；杜仲 → 2g", nullptr},
      {"續前方：獨活寄生湯 4g、杜仲 1g、續斷 1g，每日三次（TID），7天；去杜仲", nullptr},
      // What the follow-up still lacks is asked.
      {"續前方（獨活寄生湯、杜仲 1g），每日三次（TID），7天", "每次幾克"},
      {"續前方：獨活寄生湯 4g、杜仲 1g，每日三次（TID），7天；加續斷", "每次幾克"},
      {"續前方，7天", "方劑或藥材"},
      {"續前方，去杜仲", "方劑或藥材"},
  };
  for (const Case& c : cases) {
    std::vector<Gap> gaps;
    // The history is set to a follow-up with a change. Compare FollowUpWithoutTheChange above,
    // where a missing history is asked, so that here only 處方 can be asked.
    const auto asked = asked_after(internal_record, {{"現病史", "複診，腰痛減輕"}, {"處方", c.prescription}}, &gaps);
    ASSERT_EQ(asked, c.question_holds ? std::vector<std::string>{"處方"} : std::vector<std::string>{})
        << c.prescription;
    if (c.question_holds) { EXPECT_NE(gaps[0].question.find(c.question_holds), std::string::npos) << gaps[0].question; }
  }
}

// A body that only refers to an earlier record counts as missing for any section with required
// items. Content followed by such a note counts as content. 過敏史 has no required items, so it is
// never asked.
TEST(CheckGaps, TakesASectionThatOnlyPointsAtAnEarlierRecordAsMissing) {
  struct Case {
    const char* heading;
    const char* body;
    bool asked;
  };
  const Case cases[] = {
      {"診斷", "同前", true},
      {"辨證", "同上", true},
      {"脈診", "同上次", true},
      {"舌診", "舌脈同前。", true},
      {"治則", "如前", true},
      {"處方", "處方同前", true},
      {"主訴", "同前", true},
      {"現病史", "大致同前", true},
      {"脈診", "脈同前（同上次）", true},
      {"脈診", "脈弦，同前", false},
      {"辨證", "氣滯血瘀（同前）", false},
      {"過敏史", "同前", false},  // no required items: a reviewer does not ask for it
  };
  for (const Case& c : cases) {
    const auto gaps = check_gaps(with_section(internal_record, c.heading, c.body));
    if (!c.asked) {
      EXPECT_EQ(fields(gaps), std::vector<std::string>{}) << c.heading << " " << c.body;
      continue;
    }
    ASSERT_EQ(fields(gaps), std::vector<std::string>{c.heading}) << c.body;
    // The question must quote the body inside 「」, so the doctor sees which words were refused.
    EXPECT_NE(gaps[0].question.find(std::string("「") + c.body + "」"), std::string::npos) << gaps[0].question;
  }
  // Given as the answer to the question, the words are folded in as typed and are still no content.
  const std::string asked = with_section(internal_record, "診斷", "（未記載）");
  // The answer is keyed by section and question joined with a full-width colon. The draft folds
  // "同前" into 診斷 as typed, and the checker still asks 診斷.
  const std::string answered = demo_draft("x", {{"診斷：診斷為何？", "同前"}}, asked, std::nullopt);
  EXPECT_EQ(fields(check_gaps(answered)), std::vector<std::string>{"診斷"}) << answered;
}

// The sections appear out of order, and several are absent. Gaps come in the standard section
// order, one per field, even where a section has more than one marker, as 處方 has. Absent sections
// are asked too.
TEST(CheckGaps, ReportsOneGapPerSectionInRecordOrder) {
  const std::string record =
      "【醫囑】（未記載）\n"
      "【處方】身痛逐瘀湯，（未記載），（未記載）天\n"
      "【主訴】膝痛 （未記載）\n"
      "【舌診】（未記載）";
  // 現病史 is absent from the record yet is not in the expected list.
  EXPECT_EQ(fields(check_gaps(record)),
            (std::vector<std::string>{"主訴", "舌診", "脈診", "辨證", "診斷", "治則", "處方", "醫囑"}));
}

// The notes give no diagnosis, which every claim needs, and no advice: nothing else is asked.
TEST(CheckGaps, DraftOfNotesWithABuiltPatternAndPrincipleAsksOnlyForDiagnosisAndAdvice) {
  // The notes give the complaint with its side and duration, tongue, pulse, pattern, principle, a
  // dosed formula and acupuncture points. Only 診斷 and 醫囑 are expected, in that order.
  const std::string record =
      demo_draft("頭痛3天 右側 畏寒 舌淡紅苔薄白 脈浮緊 風寒頭痛 疏風散寒 川芎茶調散 4g TID 7天 針 風池 合谷", {},
                 std::nullopt, std::nullopt);
  EXPECT_EQ(fields(check_gaps(record)), (std::vector<std::string>{"診斷", "醫囑"})) << record;
}

// These notes write tongue and pulse in English or in compact Chinese, and each ends with written
// advice. Only 診斷 is expected to remain.
TEST(CheckGaps, DraftOfNotesWithEnglishFindingsOrWrittenAdviceAsksOnlyTheDiagnosis) {
  const char* notes[] = {
      "胃脘脹痛2wk 噯氣 pale red, thin white, wiry 肝胃不和 疏肝和胃 柴胡疏肝散 4g tid x7d 避免生冷",
      "蕁麻疹2週 全身風團 tongue pale red thin white pulse floating 風寒 祛風散寒 桂枝湯 3g TID 7天 多休息",
      "頭痛3天 目赤 T: red, yellow greasy coat P: wiry rapid 肝陽上亢 平肝潛陽 天麻鉤藤飲 5g tid 7天 低鹽飲食",
      "便秘3月 口臭 舌紅苔黃燥 脈滑數 腸胃燥熱 潤腸通便 麻子仁丸 3g TID 7天 多喝溫水 多吃蔬果",
      "經痛1年 血塊多 舌暗 苔薄白 脈沉緊 寒凝血瘀 溫經散寒 少腹逐瘀湯 5g TID 5天 經期保暖",
  };
  for (const char* n : notes) {
    const std::string record = demo_draft(n, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(fields(check_gaps(record)), std::vector<std::string>{"診斷"}) << record;
  }
}

// Every section the drafter leaves marked with missing_mark must be asked, and no section without
// one may be asked. This holds for full notes and for a note with almost nothing in it.
TEST(CheckGaps, DrafterOutputHasGapsExactlyWhereItsMarkersAre) {
  const char* notes[] = {
      "腰痛3天 搬重物後 舌淡紅苔白 脈弦 / 氣滯血瘀 身痛逐瘀湯6g tid 7天 / 針 腎俞 大腸俞 委中",
      "右膝痛 舌淡 身痛逐瘀湯 tid",
      "右踝扭傷2天 跌倒 整復 夾板固定 冰敷",
      "失眠2週 多夢 舌紅少苔 脈細數 心腎不交 養心安神 天王補心丹 4g hs x14d 早睡",
      "咳嗽3天 受涼後 電針 合谷",
      "頭痛3天 右側 畏寒 舌淡紅苔薄白 脈浮緊 風寒頭痛 疏風散寒 川芎茶調散 4g TID 7天 針 風池 合谷",
      "隨便寫寫",
  };
  for (const char* n : notes) {
    const std::string record = demo_draft(n, {}, std::nullopt, std::nullopt);
    std::set<std::string> marked;
    // A section is counted as marked if the mark appears anywhere in its body, not only when it is
    // the whole body.
    for (const auto& [heading, body] : testing::sections(record))
      if (body.find(missing_mark) != std::string::npos) marked.insert(heading);
    const auto gap_fields = fields(check_gaps(record));
    // Compared as sets, so order and repeated fields do not matter here, unlike the other tests.
    EXPECT_EQ(std::set<std::string>(gap_fields.begin(), gap_fields.end()), marked) << record;
  }
}

}  // namespace
}  // namespace corvane::domain
