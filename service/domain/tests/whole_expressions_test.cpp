// Hard cases of everyday notes: an expression is placed whole (a number with its unit and half, a
// label with what it labels, a reading with its name), and nothing is invented (the patient's own
// drug and its frequency, the materials of a procedure, are never items of the prescription).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "domain/drafter.h"
#include "record_sections.h"

namespace corvane::domain {
namespace {

using Pieces = std::map<std::string, std::vector<std::string>>;

// One case holds a note and two checks on the drafted record. Each word is matched as a substring
// of a section's body, not as a separate token. So forbidding 天 in 診斷 fails on any 天 anywhere in
// that body, and forbidding 2w in 處方 would also catch 2wk.
struct WholeCase {
  const char* name;
  // The note is passed to demo_draft exactly as written, so the spacing, punctuation and newlines
  // inside it are part of what each case tests.
  const char* notes;
  Pieces in;      // section → words its body holds
  Pieces not_in;  // section → words its body never holds
};

// The fixture adds nothing beyond binding WholeCase as the parameter type, so each instantiated
// value runs the single test below.
class WholeExpressions : public ::testing::TestWithParam<WholeCase> {};

// Each case can make two kinds of claim. It can require a word in one section, and it can forbid a
// word from another. Together they check both where an expression lands and that it lands nowhere
// else, for example the own drug Madopar in 過去病史 but never in 處方.
TEST_P(WholeExpressions, ArePlacedWholeAndNothingIsInvented) {
  const WholeCase& c = GetParam();
  // This is the same call as in the simplified-notes test: only the notes vary, and the other
  // three arguments stay empty.
  const std::string record = demo_draft(c.notes, {}, std::nullopt, std::nullopt);
  // The map is deliberately non-const because the loops below use operator[]. For a section the
  // record lacks, operator[] inserts and returns an empty body instead of throwing. Duplicate
  // headings cannot show up here, because the helper keeps only the last body under each heading.
  auto got = testing::sections(record);
  // A required word in a missing section is searched for in an empty string, finds nothing, and so
  // fails with the full record printed. Every required word is checked even after one fails,
  // because EXPECT does not stop the test.
  for (const auto& [section, words] : c.in)
    for (const std::string& w : words)
      EXPECT_NE(got[section].find(w), std::string::npos) << w << " not in " << section << " of\n" << record;
  // A forbidden word in a missing section finds nothing in the empty body, so the check passes.
  // The empty entries inserted by the loop above change nothing here. In FullStopsEndSentences,
  // E11.9 is required and E11.9. is forbidden in 診斷, so the note's full stop must not stay
  // attached to the code.
  for (const auto& [section, words] : c.not_in)
    for (const std::string& w : words)
      EXPECT_EQ(got[section].find(w), std::string::npos) << w << " in " << section << " of\n" << record;
}

// Each name must be unique and made only of letters, digits and underscores, because gtest builds
// the test name from it. In OwnDrugWithItsWordOfTakingIsHistory, 處方 must hold BID and must not
// hold TID, so the two frequencies have to stay with their own items. In
// ATherapysLabelColonIsWrittenOnce, the typed half-width colon must become a single full-width
// colon.
INSTANTIATE_TEST_SUITE_P(
    Notes, WholeExpressions,
    ::testing::Values(
        WholeCase{"UnitNeverOpensAFormulaName",
                  "頭暈 2週 舌紅 苔黃 脈弦 肝陽上亢 Dx I10 天麻鉤藤飲 4g tid 14天",
                  {{"診斷", {"I10"}}, {"處方", {"天麻鉤藤飲 4g", "14天"}}},
                  {{"診斷", {"天"}}, {"處方", {"未記載"}}}},
        WholeCase{"ChineseNumeralsWithHalvesAndTheDoctorsUnit",
                  "氣短 兩個月 舌淡 苔白 脈弱 水藥 黃耆一兩 白朮三錢 防風錢半 炙甘草半錢 七帖",
                  {{"主訴", {"兩個月"}}, {"處方", {"一兩", "三錢", "錢半", "半錢", "七帖"}}},
                  {{"處方", {"黃耆 （未記載）", "防風 （未記載）"}}}},
        WholeCase{"AFollowUpOpeningTheNotesKeepsItsTime",
                  "f/u 2wk 咳嗽減少 痰少 舌紅 脈數 肺熱 瀉白散 4g tid 7d",
                  {{"現病史", {"2wk", "咳嗽減少"}}},
                  {}},
        WholeCase{"FullWidthDigitsAndDecimals",
                  "失眠 ２週 舌紅 苔少 脈細數 酸棗仁湯 ４．５ｇ 遠志 ０．５ｇ 睡前服 １４天",
                  {{"舌診", {"苔少"}}, {"處方", {"４．５ｇ", "０．５ｇ", "１４天"}}},
                  {{"舌診", {"未記載"}}}},
        WholeCase{"LabelWithAColonOpensTheNeedling",
                  "潮熱 半年 舌紅 少苔 脈細數 處方：知柏地黃丸 4g 每日三次 28天 針：雙三陰交 內關",
                  {{"針灸", {"雙三陰交", "內關"}}},
                  {{"處方", {"針"}}}},
        WholeCase{"ReadingsKeepTheirNames",
                  "頭暈 2週 BP 158/96 HR 88 小兒 三歲半 體重十四公斤半 舌紅 苔黃 脈弦 天麻鉤藤飲 4g tid 7天",
                  {{"現病史", {"BP 158/96", "HR 88", "三歲半", "體重十四公斤半"}}},
                  {{"處方", {"158", "88"}}, {"主訴", {"歲", "公斤"}}}},
        WholeCase{"OwnDrugWithItsWordOfTakingIsHistory",
                  "手抖 1年 hx 巴金森氏症 服 Madopar 125mg tid 舌暗 苔少 脈弦細 天麻鉤藤飲 4g bid 14天",
                  {{"過去病史", {"巴金森氏症", "服 Madopar 125mg tid"}}, {"處方", {"BID"}}},
                  {{"處方", {"Madopar", "TID"}}, {"診斷", {"巴金森"}}, {"現病史", {"服"}}}},
        WholeCase{"EarSeedsBelongToTheEarPoints",
                  "失眠 1月 舌紅 苔薄 脈細 耳穴: 右耳 神門 交感 王不留行籽貼壓 未開藥 想睡時按壓",
                  {{"針灸", {"神門", "王不留行籽貼壓"}}, {"醫囑", {"想睡時按壓"}}},
                  {{"處方", {"王不留行"}}, {"針灸", {"：:"}}}},
        WholeCase{"PastesAndPlastersBelongToTheProcedure",
                  "右膝腫痛 3天 舌紅 苔黃 脈弦 當歸拈痛湯 4g tid 5天 傷科 右膝 理筋 外敷 黃柏 大黃 調蜂蜜 "
                  "穴位敷貼 大椎 白芥子 細辛 貼2小時",
                  {{"傷科", {"外敷 黃柏 大黃"}}, {"針灸", {"細辛", "貼2小時"}}},
                  {{"處方", {"黃柏", "大黃", "細辛", "2小時"}}}},
        WholeCase{"WordsOfTheirOwnAfterTheTreatmentAreAdvice",
                  "胃脹 1週 熱敷可緩 舌淡 苔白 脈弦 平胃散 4g tid 7天 化療當天停中藥 2週回診",
                  {{"現病史", {"熱敷可緩"}}, {"醫囑", {"化療當天停中藥", "2週回診"}}},
                  {{"處方", {"化療"}}, {"醫囑", {"熱敷"}}}},
        WholeCase{"WordsRightAfterAnItemSayHowItIsUsed",
                  "帶狀皰疹 4天 舌紅 苔黃 脈弦 龍膽瀉肝湯 4g tid 7天 外用紫雲膏 局部塗擦 Dx B02.9",
                  {{"處方", {"紫雲膏", "局部塗擦"}}},
                  {{"醫囑", {"塗擦"}}}},
        WholeCase{"ATherapyAloneSaysWhereInTheDoctorsWords",
                  "c/o sore throat x2d; T: red tip/thin yellow; P: floating rapid; 刮痧 neck & upper back till 出痧, "
                  "no meds; 睡前不滑手機",
                  {{"舌診", {"red tip"}}, {"針灸", {"刮痧：neck & upper back till 出痧"}}, {"醫囑", {"睡前不滑手機"}}},
                  {{"醫囑", {"neck"}}}},
        WholeCase{"ATherapyKeepsItsSiteAndTime",
                  "上背痠緊 1週 舌淡紅 苔薄白 脈弦 右肩胛區 拔罐 留罐10分 未開藥",
                  {{"針灸", {"右肩胛區", "留罐10分"}}},
                  {{"針灸", {"未記載"}}}},
        WholeCase{"ASecondTimeWithoutASymptomTellsTheStory",
                  "主訴：潮熱盜汗 半年 停經一年 心悸 舌紅 少苔 脈細數 知柏地黃丸 4g tid 28天",
                  {{"主訴", {"潮熱盜汗 半年"}}, {"現病史", {"停經一年"}}},
                  {{"主訴", {"停經"}}}},
        WholeCase{"AComplaintNeverTakesInWhereACourseStands",
                  "右乳癌術後 化療 C3/6 打完第5天 疲倦 噁心 5天 舌淡 苔白 脈細弱 香砂六君子湯 4g tid 7天",
                  {{"主訴", {"疲倦 噁心 5"}}, {"現病史", {"C3/6", "打完第5天"}}},
                  {{"主訴", {"C3/6", "第5天"}}}},
        WholeCase{"ThePointKeepsTheDoctorsSpelling",
                  "耳鳴 兩個月 舌紅 少苔 脈細數 針 左聽宮 雙太溪 留針20分",
                  {{"針灸", {"雙太溪"}}},
                  {{"針灸", {"太谿"}}}},
        WholeCase{"TheGlossAddsNoSide",
                  "c/o L shoulder pain x3mo; T: dark/thin white; P: wiry; Tx: EA L 肩髃 肩髎 20min; Acu EA 15min",
                  {{"主訴", {"肩痛（L shoulder pain）"}}, {"針灸", {"電針（EA）：", "EA 15min"}}},
                  {{"主訴", {"左"}}, {"現病史", {"Tx", "EA"}}}},
        WholeCase{"TheLabelChoosesAComplaintWithoutATime",
                  "主訴: 想戒菸 菸齡20年 每天一包 口乾 舌紅 苔薄黃 脈弦 肝鬱化火 疏肝清熱 耳穴: 右耳 神門 未開藥",
                  {{"主訴", {"想戒菸"}}, {"現病史", {"菸齡20年 每天一包"}}, {"處方", {"未開藥"}}},
                  {{"主訴", {"菸齡"}}, {"處方", {"一包", "未記載"}}}},
        WholeCase{
            "APhraseBetweenTheFindingsAndThePrincipleIsThePattern",
            "c/o L neck pain x1d; T: 淡紅/薄白; P: 弦緊; 經筋瘀滯; 舒筋止痛; 左膝痛 脈沉細 肝腎不足 筋骨失養 補益肝腎",
            {{"辨證", {"經筋瘀滯", "肝腎不足", "筋骨失養"}}},
            {{"辨證", {"未記載"}}, {"現病史", {"瘀滯", "失養"}}}},
        WholeCase{"ADecoctionsPacksADayAreHowOftenAndATakenOutItemHasNoDose",
                  "氣短 兩個月 舌淡 苔白 脈弱 水藥 黃耆一兩 白朮三錢 一日一帖 五帖 續前方 去香附 加續斷 1g",
                  {{"處方", {"一日一帖", "去香附"}}},
                  {{"處方", {"未記載"}}}},
        WholeCase{"ATimeCountedFromAnEventIsAdviceAndACycleDayIsWhenToComeBack",
                  "c/o prep for FET; T: 淡暗/薄白; P: 細澀; Rx 當歸芍藥散 4g tid x7d; 植入前一週停藥, f/u CD3",
                  {{"處方", {"x7d"}}, {"醫囑", {"植入前一週停藥", "f/u CD3"}}},
                  {{"處方", {"一週", "停藥"}}, {"現病史", {"CD3", "植入"}}}},
        WholeCase{"AFollowUpsTimeSinceAnEventIsNoComplaint",
                  "回診 C4 打完 1週 手麻改善 舌脈同前 續前方 14天",
                  {{"現病史", {"打完 1週"}}},
                  {{"主訴", {"打完"}}}},
        WholeCase{"WhatATechniqueUsesAndAPartOfAPointStayWithThem",
                  "左踝扭傷 1天 舌淡紅 苔薄白 脈弦 傷科 左踝 理筋 彈性繃帶包紮 頭皮針左感覺區上2/5、中2/5",
                  {{"傷科", {"彈性繃帶包紮"}}, {"針灸", {"左感覺區上2/5", "中2/5"}}},
                  {{"現病史", {"2/5", "彈性"}}}},
        WholeCase{"EnglishProseKeepsItsWordsAndTheDiagnosesTheirOrder",
                  "c/o neck pain x3d, woke up stiff after AC all night; T: pale red/thin white; P: floating tight; "
                  "Dx frozen shoulder M75.01; Rx 葛根湯 4g tid x5d; cupping: 留罐 10min 雙肩井",
                  {{"現病史", {"woke up stiff after AC all night"}},
                   {"診斷", {"frozen shoulder M75.01"}},
                   {"處方", {"TID"}},
                   {"針灸", {"留罐 10min"}}},
                  {{"處方", {"AC", "all night"}}}},
        WholeCase{
            "EnglishEarSeedsListTheirPointsAfterTheEar",
            "c/o wt gain x1yr; T: 紅/黃膩; P: 滑數; Rx 防風通聖散 4g tid x14d; ear seeds R ear 飢點/胃/內分泌; f/u 1wk",
            {{"針灸", {"耳穴貼壓（ear seeds）", "飢點", "內分泌", "R ear"}}},
            {{"醫囑", {"飢點", "ear"}}, {"針灸", {"未記載"}}}},
        WholeCase{
            "AnAdviceWordBetweenItemsOfTheTreatmentWasDoneInTheClinic",
            "下背痛 5天 舌暗 苔薄白 脈弦澀 疏經活血湯 4g tid 5天 傷科 左腰 理筋 推拿 熱敷 貼膏布 針 左腰痛點 雙委中 "
            "避免提重物",
            {{"傷科", {"熱敷", "貼膏布"}}, {"醫囑", {"避免提重物"}}},
            {{"醫囑", {"熱敷"}}, {"針灸", {"膏布"}}}},
        WholeCase{"WordsBeforeATimedAdviceAreAdviceOfTheirOwn",
                  "未孕 1年 舌淡 苔白 脈沉細 右歸丸 4g tid 14天 持續量BBT 排卵期前後同房 下次月經第3天回診",
                  {{"醫囑", {"持續量BBT", "排卵期前後同房"}}},
                  {{"處方", {"BBT"}}}},
        WholeCase{"ANamedReadingInsideTheComplaintIsAFindingOfTheHistory",
                  "五十肩 左肩 活動受限 外展60度 3個月 夜痛 舌淡 苔白 脈沉細",
                  {{"主訴", {"五十肩 左肩 活動受限 3"}}, {"現病史", {"外展60度"}}},
                  {{"主訴", {"外展"}}}},
        WholeCase{"FullStopsEndSentencesAndTheComplaintLabelChoosesTheTime",
                  "T2DM x8y on metformin 500mg bid, HbA1c 7.4 last mo. c/o 口渴 多尿 3 mo. T: 舌淡紅 苔薄, P: 細弱. "
                  "Dx E11.9. Rx 生脈飲 3g tid x14d. 控制飲食, 2w f/u",
                  {{"主訴", {"口渴 多尿 3 mo"}},
                   {"現病史", {"T2DM x8y"}},
                   {"舌診", {"舌淡紅"}},
                   {"診斷", {"E11.9"}},
                   {"醫囑", {"2w f/u"}}},
                  {{"舌診", {"T"}}, {"處方", {"2w"}}, {"診斷", {"E11.9."}}}},
        WholeCase{"ADiagnosisCodeIsNoReading",
                  "口乾 半年; 舌紅 少苔; 脈細數; C11.9; 化療 C3 沙參麥冬湯 4g tid 14天",
                  {{"診斷", {"C11.9"}}},
                  {{"現病史", {"C11.9"}}}},
        WholeCase{"ATimingWordATimeAndWordsRunTogetherAreOneInstruction",
                  "回診 經痛明顯減輕 未吃止痛藥 舌淡紅 苔薄白 脈細 溫經湯 4g tid 經前七天服 x7d 睡前2小時少喝水",
                  {{"處方", {"x7d"}}, {"醫囑", {"經前七天服", "睡前2小時少喝水"}}},
                  {{"主訴", {"七天"}}, {"處方", {"睡前", "HS", "少喝水"}}}},
        WholeCase{"AFollowUpLabelOpensTheNotesAndARangeIsOneNumber",
                  "f/u: 睡眠改善 可睡5-6小時 仍多夢\nT: 舌尖紅 苔薄白 P: 細\nRx: 酸棗仁湯 4g hs x14d",
                  {{"現病史", {"睡眠改善 可睡5-6小時 仍多夢"}}},
                  {{"醫囑", {"f/u", "睡眠"}}, {"主訴", {"6小時"}}}},
        WholeCase{"NotesBetweenSlashesKeepTheirTimes",
                  "上背緊繃痠痛/1個月/搬家後/舌淡紅苔白/脈緊/拔罐 背部",
                  {{"主訴", {"上背緊繃痠痛 1 個月"}}, {"現病史", {"搬家後"}}},
                  {{"主訴", {"未記載"}}}},
        WholeCase{"WithNoTimeNorSymptomTheFirstWordsBeforeTheFindingsAreTheComplaint",
                  "7歲男，遺尿，自幼至今，舌淡苔白，脈沉細，縮泉丸 1.5g bid 14d",
                  {{"主訴", {"遺尿"}}, {"現病史", {"7歲男", "自幼至今"}}},
                  {{"現病史", {"遺尿"}}}},
        WholeCase{"MoreThanAYearAndAMobilisationTechnique",
                  "便秘 / 一年多 / 舌紅苔黃燥 / 脈滑實 左肩 鬆動術 推拿",
                  {{"主訴", {"便秘 一年多"}}, {"傷科", {"鬆動術", "左肩"}}},
                  {{"現病史", {"多"}}}},
        WholeCase{"AnExternalPreparationWithNoProcedureIsAnUndosedItem",
                  "濕疹 3年 舌紅苔黃膩 脈滑 消風散 4g tid x14d; 外洗 苦參 黃柏 煎水; 含漱 金銀花水",
                  {{"處方", {"消風散 4g", "外洗 苦參", "黃柏 煎水", "含漱 金銀花水"}}},
                  {{"處方", {"未記載"}}}},
        WholeCase{"SymptomsInARowAreOneComplaintAndDryTongueIsACoating",
                  "化療 C3D10, 噁心 食慾差 口破, 舌紅 少津 脈細弱 香砂六君子湯 4g tid x7d",
                  {{"主訴", {"噁心 食慾差"}}, {"舌診", {"少津"}}},
                  {{"舌診", {"未記載"}}}},
        WholeCase{"ItemsInBracketsKeepTheirDoses",
                  "胃脹 1週 舌淡胖 苔白 脈緩 脾虛氣滯 同前方（香砂六君子湯 4g、砂仁 0.5g），tid 14天",
                  {{"處方", {"香砂六君子湯 4g", "砂仁 0.5g"}}},
                  {{"處方", {"香砂六君子湯 （未記載）"}}}},
        WholeCase{"AChangeInTimingIsTheComplaintAndARangeIsNeverCut",
                  "月經延後 半年 週期35-45天 LMP 11/20 舌淡 脈細 血虛 養血調經 四物湯 4g tid 14d",
                  {{"主訴", {"月經延後 半年"}}, {"現病史", {"週期35-45天"}}},
                  {{"主訴", {"45"}}, {"現病史", {"月經延後"}}}},
        WholeCase{"HowOftenACycleComesIsHistoryAndATimesSignTakesAChineseNumeral",
                  "c/o 月經提前 20-25天一行 量多色紅 x三個月 舌紅 苔薄黃 脈數",
                  {{"主訴", {"月經提前", "x三個月"}}, {"現病史", {"20-25天一行"}}},
                  {{"主訴", {"25天"}}}},
        WholeCase{"LessOfAFoodIsAdvice",
                  "口乾 半年; 舌紅 少津; 脈細數; 沙參麥冬湯 4g tid 十四天; 少辛辣 含漱 金銀花水",
                  {{"醫囑", {"少辛辣"}}},
                  {{"現病史", {"少辛辣"}}}},
        WholeCase{"DaysBetweenTwoTimesAreHistory",
                  "便秘 / 兩三天一次 / 半年 / 舌紅苔黃 / 脈滑",
                  {{"主訴", {"便秘 半年"}}, {"現病史", {"兩三天一次"}}},
                  {{"主訴", {"一次"}}}},
        WholeCase{"TheOwnDrugKeepsHowMuchAtATimeAndItsFrequency",
                  "10y M, Hx: asthma, on Singulair 5mg 1 tab qd, c/o 咳嗽 1wk, 舌淡 苔白 脈細 止嗽散 2g tid x7d",
                  {{"過去病史", {"on Singulair 5mg 1 tab qd"}}, {"主訴", {"咳嗽 1wk"}}, {"處方", {"TID", "x7d"}}},
                  {{"處方", {"QD", "1wk", "tab"}}}},
        WholeCase{"ASymptomAnActivityBringsOnIsOnePhraseOfTheComplaint",
                  "c/o 夜咳 運動後喘 2wk, 鼻塞. 舌淡 苔白滑 脈細滑 小青龍湯 2g tid x7d",
                  {{"主訴", {"夜咳 運動後喘 2wk"}}},
                  {{"現病史", {"運動後"}}}},
        WholeCase{"HowLongToKeepUpAnAdviceIsPartOfIt",
                  "右踝扭傷 2天 舌淡紅 苔薄白 脈弦 復元活血湯 4g tid 5天 冰敷48hr 抬高患肢",
                  {{"醫囑", {"冰敷48hr", "抬高患肢"}}},
                  {{"處方", {"48hr"}}}},
        WholeCase{"ACountAndItsTimingAreOneFrequency",
                  "胃脘灼熱 2週 舌紅 苔黃膩 脈弦滑 半夏瀉心湯 4g 左金丸 1g tid pc x7d",
                  {{"處方", {"每日三次飯後（TID PC）", "x7d"}}},
                  {{"處方", {"，飯後"}}}},
        WholeCase{"ATherapysLabelColonIsWrittenOnce",
                  "頭暈 1天 舌紅 苔白膩 脈濡數 暑濕 刮痧: 頸背",
                  {{"針灸", {"刮痧：頸背"}}},
                  {{"針灸", {":", "：："}}}},
        WholeCase{"WordsGoingOnFromATherapysSiteBelongToTheTherapy",
                  "頭暈 1天 舌紅 苔白膩 脈濡數 暑濕 刮痧: 頸背 膀胱經 至出痧 多補充水分",
                  {{"針灸", {"頸背", "膀胱經 至出痧"}}, {"醫囑", {"多補充水分"}}},
                  {{"醫囑", {"出痧"}}}},
        WholeCase{"ATherapysFullWidthLabelColonIsWrittenOnce",
                  "頭暈 1天 舌紅 苔白膩 脈濡數 暑濕 刮痧：頸背 膀胱經 至出痧",
                  {{"針灸", {"刮痧：頸背 膀胱經 至出痧"}}},
                  {{"針灸", {"：："}}}},
        WholeCase{"ALonePairBetweenThePatternAndThePrescriptionIsThePrinciple",
                  "腰痠 2-3週 舌淡 脈沉 腎虛 補腎 六味地黃丸 4g tid 7d",
                  {{"治則", {"補腎"}}},
                  {{"現病史", {"補腎"}}}},
        WholeCase{"APairOfAnotherVerbIsThePrincipleToo",
                  "咳嗽 3天 舌紅 苔黃 脈數 肺熱 清肺 瀉白散 4g tid 7d",
                  {{"治則", {"清肺"}}},
                  {{"現病史", {"清肺"}}}}),
    [](const ::testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::domain
