/*
 * Tests demo_draft from typed notes alone and from notes with a previous record, splitting each
 * record into sections and headings with the record_sections helpers. The tests pin the section
 * order and the （未記載） marker in each expected section the notes leave empty. They also pin which
 * sections appear only when the notes give them, and how prescriptions, frequencies, follow-ups,
 * acupuncture and trauma treatment are rewritten or kept as typed. Finally they cover how English
 * shorthand is glossed, how advice, patterns and principles are told from symptoms, and which
 * sections a follow-up visit carries over.
 */
#include <gtest/gtest.h>

#include <map>

#include "domain/drafter.h"
#include "support/utf8.h"
#include "record_sections.h"

namespace corvane::domain {
namespace {

using testing::headings;
using testing::sections;

// No answers, no draft to fold into and no previous record, so the record comes from the notes
// alone.
std::string draft(std::string_view notes) { return demo_draft(notes, {}, std::nullopt, std::nullopt); }

// Sections come out in record order. Those the notes leave empty still appear with （未記載）, while 針灸
// appears only because needling is given. A duration in digits is set off by spaces (3天 becomes 3
// 天), and tid is written out with its abbreviation in full-width brackets.
TEST(DemoDraft, WritesTheExampleNotesAsARecordInSectionOrder) {
  EXPECT_EQ(draft("右腰痛3天 搬重物後 舌淡紅苔白 脈弦 / 氣滯血瘀 身痛逐瘀湯6g tid 7天 / 針 腎俞 大腸俞 委中"),
            "【主訴】右腰痛 3 天\n"
            "【現病史】搬重物後\n"
            "【舌診】舌淡紅，苔白\n"
            "【脈診】脈弦\n"
            "【辨證】氣滯血瘀\n"
            "【診斷】（未記載）\n"
            "【治則】（未記載）\n"
            "【處方】身痛逐瘀湯 6g，每日三次（TID），7天\n"
            "【針灸】針刺：腎俞、大腸俞、委中\n"
            "【醫囑】（未記載）");
}

// Only the sections named in expected are compared, each against its whole body; not_written lists
// the sections that must be absent, and every other section is left unchecked.
struct DraftCase {
  const char* name;
  const char* notes;
  std::map<std::string, std::string> expected;  // section → exact body
  std::vector<std::string> not_written = {};
};

class DraftSections : public ::testing::TestWithParam<DraftCase> {};

TEST_P(DraftSections, WritesWhatTheNotesGiveAndMarksTheRest) {
  const DraftCase& c = GetParam();
  const std::string record = draft(c.notes);
  const auto got = sections(record);
  for (const auto& [section, body] : c.expected) {
    ASSERT_TRUE(got.contains(section)) << section << " missing from\n" << record;
    EXPECT_EQ(got.at(section), body) << section << " in\n" << record;
  }
  for (const std::string& section : c.not_written) EXPECT_FALSE(got.contains(section)) << section << " in\n" << record;
  // Sections are joined by single newlines, with none after the last.
  EXPECT_EQ(record.find('\n' + std::string("\n")), std::string::npos) << "blank line in\n" << record;
  EXPECT_NE(record.back(), '\n');
}

// Each case name states the rule it pins. A missing part of a prescription gets its own marker, as
// in （未記載）天 when the days are absent. A side word typed apart from its point is written in
// brackets after that point. Leftover words keep their typing in 現病史, and no 其他 section is
// written. 過敏史 and 過去病史 appear only when given. A bare number after a drug is read as grams, and a
// drug dosed in mg goes to 過去病史 as the patient's own. The time after 回診 goes to 醫囑, not to the
// prescription's days.
INSTANTIATE_TEST_SUITE_P(
    Notes, DraftSections,
    ::testing::Values(
        DraftCase{"NoTongueOrPulse",
                  "頭痛2天 川芎茶調散 5g bid 5天",
                  {{"舌診", "（未記載）"}, {"脈診", "（未記載）"}, {"處方", "川芎茶調散 5g，每日兩次（BID），5天"}},
                  {"針灸", "傷科"}},
        DraftCase{"FormulaWithoutDays",
                  "腰痛3天 身痛逐瘀湯 6g tid",
                  {{"處方", "身痛逐瘀湯 6g，每日三次（TID），（未記載）天"}}},
        DraftCase{"FormulaWithoutDoseOrFrequency",
                  "腰痛3天 身痛逐瘀湯 x7d",
                  {{"處方", "身痛逐瘀湯 （未記載），（未記載），x7d"}}},
        DraftCase{"FormulaNotSplitIntoAHerbAndAShorterFormula",
                  "胃脘痛2週 柴胡疏肝散 4g tid",
                  {{"處方", "柴胡疏肝散 4g，每日三次（TID），（未記載）天"}}},
        DraftCase{"TongueBodyWithWhereAndHowOnTheTongue",
                  "咳嗽3天 舌邊尖紅苔薄黃 脈浮數",
                  {{"舌診", "舌邊尖紅，苔薄黃"}, {"現病史", "（未記載）"}}},
        DraftCase{"TongueBodyWithAShapeAfterIt",
                  "疲倦1個月 舌淡胖有齒痕 苔白",
                  {{"舌診", "舌淡胖有齒痕，苔白"}, {"現病史", "（未記載）"}}},
        DraftCase{"HalfATongue", "失眠2週 舌紅 脈細數", {{"舌診", "舌紅，苔（未記載）"}, {"脈診", "脈細數"}}},
        DraftCase{"TongueAndPulseInOtherForms",
                  "胃脹 一個月 淡紅舌 薄白苔 弦細 肝胃不和 疏肝理氣",
                  {{"主訴", "胃脹 一個月"},
                   {"舌診", "淡紅舌，薄白苔"},
                   {"脈診", "脈弦細"},
                   {"辨證", "肝胃不和"},
                   {"治則", "疏肝理氣"}}},
        DraftCase{"SeveralDrugsHerbInOwnNameAndQian",
                  "腰痛 2週 獨活寄生湯 4g 杜仲 1.5錢 元胡 1g 一日三次 飯後 一週",
                  {{"處方", "獨活寄生湯 4g、杜仲 1.5錢、元胡 1g，一日三次（TID），飯後（PC），一週"}}},
        DraftCase{"PointsWithoutTheWordNeedle",
                  "頸痛1天 風池 右肩井 後溪 内關",
                  {{"主訴", "頸痛 1 天"}, {"針灸", "穴位：風池、右肩井、後溪、內關"}},
                  {"處方"}},
        DraftCase{"ElectroacupunctureWithRetentionAndCupping",
                  "左膝痛 半年 電針 左膝眼 雙足三里 留針20分鐘 拔罐",
                  {{"主訴", "左膝痛 半年"}, {"針灸", "電針：左膝眼、雙足三里，留針20分鐘，拔罐"}},
                  {"處方"}},
        DraftCase{"NeedleWithoutPoints", "腰痛3天 針", {{"針灸", "針刺：（未記載）"}}},
        DraftCase{"TraumaVisit",
                  "右踝扭傷2天 跌倒 整復 右踝 夾板固定 冰敷",
                  {{"主訴", "右踝扭傷 2 天"},
                   {"現病史", "跌倒"},
                   {"傷科", "手法：整復、夾板固定；部位：右踝"},
                   {"醫囑", "冰敷"}},
                  {"處方", "針灸"}},
        DraftCase{"TraumaWithoutSite", "頸部僵硬3天 理筋", {{"傷科", "手法：理筋；部位：（未記載）"}}},
        DraftCase{"TraumaOnSeveralRegions",
                  "腰背痠痛3天 推拿 腰部 背部 避免久坐 3天後回診",
                  {{"傷科", "手法：推拿；部位：腰部、背部"}, {"醫囑", "避免久坐，3天後回診"}}},
        DraftCase{"LeftoverTextKeptAsTyped",
                  "腰痛3天 夜間加重 身痛逐瘀湯 6g tid 7天 BP 130/80",
                  {{"現病史", "夜間加重，BP 130/80"}},
                  {"其他"}},
        DraftCase{"OptionalSectionsOnlyWhenGiven",
                  "咳嗽3天 無藥物過敏 J30.9",
                  {{"過敏史", "無藥物過敏"}, {"診斷", "J30.9"}},
                  {"過去病史"}},
        DraftCase{
            "NothingRecognised", "隨便寫寫", {{"主訴", "（未記載）"}, {"現病史", "隨便寫寫"}, {"處方", "（未記載）"}}},
        DraftCase{
            "EnglishShorthand", "rt knee pain 2wk", {{"主訴", "膝痛（rt knee pain） 2wk"}, {"現病史", "（未記載）"}}},
        DraftCase{"EnglishSiteAfterATechniqueIsTheRegion",
                  "Lt shoulder soreness 3 days 推拿 lt shoulder",
                  {{"主訴", "肩痠痛（Lt shoulder soreness） 3 days"}, {"傷科", "手法：推拿；部位：肩（lt shoulder）"}}},
        DraftCase{
            "EnglishComplaintBeforeAPrescription",
            "LBP x3d 身痛逐瘀湯 6g tid 7天 BP 130/80",
            {{"主訴", "下背痛（LBP） x3d"}, {"處方", "身痛逐瘀湯 6g，每日三次（TID），7天"}, {"現病史", "BP 130/80"}}},
        DraftCase{"EnglishFollowUpWithItsTime",
                  "rt knee pain 2wk f/u 1wk",
                  {{"主訴", "膝痛（rt knee pain） 2wk"}, {"現病史", "（未記載）"}, {"醫囑", "回診（f/u 1wk）"}}},
        DraftCase{"SidesWrittenBeforeTheirPoints",
                  "腰痛3天 針 lt 腎俞 lt 大腸俞 lt 委中",
                  {{"針灸", "針刺：腎俞（lt）、大腸俞（lt）、委中（lt）"}}},
        DraftCase{"SidesWrittenAfterTheirPoints",
                  "落枕 2天 針: 落枕穴(rt) 後谿 rt 風池 雙 電針15分鐘",
                  {{"針灸", "針刺、電針：落枕穴（rt）、後谿（rt）、風池（雙），電針15分鐘"}},
                  {"其他"}},
        DraftCase{"SoapLabelsAndAPairBesideAPrinciple",
                  "S: 感冒3天 咳嗽\nO: 舌紅 苔薄黃 脈浮數\nA: 風熱犯肺\nP: 宣肺 疏風清熱",
                  {{"主訴", "感冒 3 天"}, {"現病史", "咳嗽"}, {"辨證", "風熱犯肺"}, {"治則", "宣肺、疏風清熱"}},
                  {"其他"}},
        DraftCase{"BareNumbersAfterDrugsAreGrams",
                  "心悸2週 炙甘草湯5 丹參 1 TID 7天",
                  {{"處方", "炙甘草湯 5g、丹參 1g，每日三次（TID），7天"}}},
        DraftCase{"CountsAndReadingsAreHistory",
                  "經痛 經期第1天 LMP 3/2 週期28天 G2P1",
                  {{"主訴", "經痛 （未記載）"}, {"現病史", "經期第1天 LMP 3/2 週期28天 G2P1"}}},
        DraftCase{"PointNamesAsThePlaceOfAComplaint",
                  "太陽穴脹痛3天 右肩前側痛 針 太陽 右肩前",
                  {{"主訴", "太陽穴脹痛 3 天"}, {"現病史", "右肩前側痛"}, {"針灸", "針刺：太陽、右肩前"}},
                  {"其他"}},
        DraftCase{"AnOintmentIsAppliedNotDosed",
                  "濕疹2週 消風散 4g 外用紫雲膏 TID 7天",
                  {{"處方", "消風散 4g、外用紫雲膏，每日三次（TID），7天"}}},
        DraftCase{"FollowUpTimeIsNotThePrescriptionsDays",
                  "腰痛3天 身痛逐瘀湯 6g tid 7天 回診 2週",
                  {{"處方", "身痛逐瘀湯 6g，每日三次（TID），7天"}, {"醫囑", "2 週後回診"}}},
        DraftCase{"DurationWithoutAComplaintKeptAsTyped",
                  "3天 隨便寫寫",
                  {{"主訴", "（未記載）"}, {"現病史", "3天 隨便寫寫"}}},
        DraftCase{"HeadacheWithPatternPrincipleFormulaAndPoints",
                  "頭痛3天 右側 畏寒 舌淡紅苔薄白 脈浮緊 風寒頭痛 疏風散寒 川芎茶調散 4g TID 7天 針 風池 合谷",
                  {{"主訴", "右側頭痛 3 天"},
                   {"舌診", "舌淡紅，苔薄白"},
                   {"脈診", "脈浮緊"},
                   {"辨證", "風寒頭痛"},
                   {"治則", "疏風散寒"},
                   {"處方", "川芎茶調散 4g，每日三次（TID），7天"},
                   {"針灸", "針刺：風池、合谷"}}},
        DraftCase{"PulseWrittenBySideAndPosition",
                  "眩暈5天 左弦 右滑 尺弱",
                  {{"脈診", "左弦，右滑，尺弱"}, {"現病史", "（未記載）"}}},
        DraftCase{"SideBeforeAPulseWordInsideAComplaintIsNoPulse", "左大腿痛3天 右緩解", {{"脈診", "（未記載）"}}},
        DraftCase{
            "SecondDurationWithoutAComplaintKeptAsTyped", "腰痛 3天 1週", {{"主訴", "腰痛 3 天"}, {"現病史", "1週"}}},
        DraftCase{"ReadingsStayWholeInTheHistory",
                  "頭暈2週 BP 150/95 HR 88 HbA1c 7.8 天麻鉤藤飲 5g tid 7天 SpO2 97%",
                  {{"現病史", "BP 150/95 HR 88 HbA1c 7.8，SpO2 97%"}, {"處方", "天麻鉤藤飲 5g，每日三次（TID），7天"}}},
        DraftCase{"MovementsInDegreesAreReadings",
                  "右肩痛2月 外展60度 ROM 前屈 120° 後伸30° 理筋 右肩",
                  {{"現病史", "外展60度 ROM 前屈 120° 後伸30°"}, {"傷科", "手法：理筋；部位：右肩"}}},
        DraftCase{"ADrugInMilligramsIsThePatientsOwn",
                  "口乾多飲1個月 metformin 500mg bid 玉泉丸 4g tid 7天",
                  {{"主訴", "口乾多飲 1 個月"},
                   {"過去病史", "metformin 500mg bid"},
                   {"處方", "玉泉丸 4g，每日三次（TID），7天"}}},
        DraftCase{"LabelsPlaceWhatFollowsThem",
                  "c/o neck pain x3d; hx HTN on amlodipine 5mg qd; Dx M54.2; Rx 葛根湯 4g tid x7d; f/u 1wk",
                  {{"主訴", "頸痛（neck pain） x3d"},
                   {"過去病史", "HTN on amlodipine 5mg qd"},
                   {"診斷", "M54.2"},
                   {"處方", "葛根湯 4g，每日三次（TID），x7d"},
                   {"醫囑", "回診（f/u 1wk）"}}},
        DraftCase{"ChineseFindingsAfterTongueAndPulseLabels",
                  "頭痛3天 T: 淡紅/薄白 P: 弦緊",
                  {{"舌診", "舌淡紅，苔薄白"}, {"脈診", "脈弦緊"}, {"現病史", "（未記載）"}}},
        DraftCase{"EachTakesTheDoseWrittenOnce",
                  "腰痛3天 杜仲 續斷 各1g tid 7天",
                  {{"處方", "杜仲、續斷 各1g，每日三次（TID），7天"}}},
        DraftCase{"ConnectingWordsOpenWhatFollowsOrGiveWayToTheList",
                  "腰痛3天 理筋及推拿 腰部 針 風池 及 合谷 平胃散4g 另加 砂仁1g tid 7天 約 一週後回診",
                  {{"傷科", "手法：理筋、推拿；部位：腰部"},
                   {"針灸", "針刺：風池、合谷"},
                   {"處方", "平胃散 4g、另加 砂仁 1g，每日三次（TID），7天"},
                   {"醫囑", "約 一週後回診"}}},
        DraftCase{"ADecoctionsPacksCountItsDays",
                  "咳嗽3天 桑菊飲 1錢半 杏仁 二錢 bid 十四帖",
                  {{"處方", "桑菊飲 1錢半、杏仁 二錢，每日兩次（BID），十四帖"}}},
        DraftCase{"HalvesStayWithTheirNumber",
                  "咳嗽3天 桑菊飲 一錢半 杏仁 五分 tid 一個半月",
                  {{"處方", "桑菊飲 一錢半、杏仁 五分，每日三次（TID），一個半月"}}},
        DraftCase{"EarPointsWithTheSeedsTapedOnThem",
                  "失眠2週 耳穴 神門 心 交感 左耳 王不留行籽貼壓",
                  {{"針灸", "耳穴：神門、心、交感、左耳，王不留行籽貼壓"}},
                  {"處方"}},
        DraftCase{"ScalpAreasWithTheirSide",
                  "左側肢體無力3個月 頭皮針 右運動區 右感覺區 留針30分",
                  {{"主訴", "左側肢體無力 3 個月"}, {"針灸", "頭皮針：右運動區、右感覺區，留針30分"}}},
        DraftCase{"MoxibustionAloneOnPoints",
                  "腰痠冷痛半年 艾灸 關元 腎俞 每次20分鐘",
                  {{"針灸", "艾灸：關元、腎俞，每次20分鐘"}},
                  {"處方"}},
        DraftCase{"CuppingAloneOnARegion", "頸肩痠痛3天 拔罐 肩背 10分鐘", {{"針灸", "拔罐：肩背，10分鐘"}}, {"處方"}},
        DraftCase{"APasteIsTheTraumaTreatmentsMaterial",
                  "右肘外側痛 3週 打網球後開始 理筋 右肘 外敷 如意金黃散",
                  {{"現病史", "打網球後開始"}, {"傷科", "手法：理筋；部位：右肘，外敷 如意金黃散"}},
                  {"針灸", "處方"}},
        DraftCase{"ACircumstanceStaysWithTheChangeItBrings", "胃脹 飯後加重 1週", {{"主訴", "胃脹 飯後加重 1 週"}}},
        DraftCase{"WordsAfterTheDurationFinishTheComplaint",
                  "停避孕1年未孕 舌淡 苔白",
                  {{"主訴", "停避孕1年未孕"}, {"現病史", "（未記載）"}}},
        DraftCase{"AnAgeIsNoDuration", "女 45y 潮熱盜汗半年", {{"主訴", "潮熱盜汗 半年"}, {"現病史", "女 45y"}}},
        DraftCase{
            "AHistoryLineKeepsItsSubject",
            "咳嗽3天 藥物過敏 penicillin; 糖尿病史5年 服 metformin",
            {{"過敏史", "藥物過敏 penicillin"}, {"過去病史", "糖尿病史5年 服 metformin"}, {"現病史", "（未記載）"}}},
        DraftCase{"ADiseaseHeldForYearsBesideTheComplaintIsHistory",
                  "頭暈1週 高血壓 10年 服藥控制",
                  {{"主訴", "頭暈 1 週"}, {"過去病史", "高血壓 10年 服藥控制"}}},
        DraftCase{
            "AHistoryLabelKeepsItsDuration", "頭暈 x1wk; hx HTN 10y", {{"主訴", "頭暈 x1wk"}, {"過去病史", "HTN 10y"}}},
        DraftCase{"MeasurementsByTheirUnit",
                  "小兒 3歲 12kg 發燒 38.5度 1天 咳嗽",
                  {{"主訴", "發燒 38.5度 1 天"}, {"現病史", "小兒 3歲 12kg，咳嗽"}}},
        DraftCase{"ATimingWordBeforeAnyDrugIsACircumstance",
                  "火燒心 3個月 飯後 平躺加重 左金丸 1g tid 7天",
                  {{"現病史", "飯後 平躺加重"}, {"處方", "左金丸 1g，每日三次（TID），7天"}}},
        DraftCase{"ADiseaseWithItsDurationIsTheComplaint",
                  "右側顏面神經麻痺 5天 吹風後",
                  {{"主訴", "右側顏面神經麻痺 5 天"}, {"現病史", "吹風後"}}},
        DraftCase{"LabelledLinesAreReadForWhatFollowsTheirLabel",
                  "主訴：咽痛 3天\n現病史：感冒後 吞嚥痛\n舌：紅 苔薄黃\n脈：浮數\n處方：銀翹散 4g 一日三次 五天",
                  {{"主訴", "咽痛 3 天"}, {"現病史", "感冒後 吞嚥痛"}, {"舌診", "舌紅，苔薄黃"}, {"脈診", "脈浮數"}},
                  {"過去病史"}},
        DraftCase{"HowOftenIsNoDuration",
                  "便秘 1年 3-4天一次 大便乾硬",
                  {{"主訴", "便秘 1 年"}, {"現病史", "3-4天一次 大便乾硬"}}},
        DraftCase{"ASymptomUnderACircumstanceQualifiesTheOneBefore",
                  "右膝痛 上下樓梯時痛 2月",
                  {{"主訴", "右膝痛 上下樓梯時痛 2 月"}, {"現病史", "（未記載）"}}},
        DraftCase{"ACourseWordTakesTheSymptomsBeforeIt",
                  "頭痛 偏右 跳痛 反覆2年 經前明顯",
                  {{"主訴", "頭痛 偏右 跳痛 反覆 2 年"}, {"現病史", "經前明顯"}}},
        DraftCase{"TheWordForTakingItGoesWithTheTiming",
                  "胃脹2週 平胃散 4g 一天三次 飯後服 共七天",
                  {{"處方", "平胃散 4g，一天三次（TID），飯後服（PC），共七天"}}},
        DraftCase{"ATherapyGoesWithTheTreatmentItFollows",
                  "右腕痛 2週 傷科 右腕 理筋 膏藥外敷 針 右外關",
                  {{"傷科", "手法：理筋；部位：右腕，膏藥外敷"}, {"針灸", "針刺：右外關"}}},
        DraftCase{"ASideAfterTheNeedlingIsEveryPointsSide",
                  "左肩痛 3月 Acu L 肩髃 肩髎 電針20分",
                  {{"針灸", "電針：肩髃（L）、肩髎，電針20分"}}},
        DraftCase{"SoapLettersPlaceOnlyWhatIsRecognised",
                  "S: 右膝痛 3d 打球扭到\nO: 右膝腫 壓痛 舌淡紅 苔白 脈弦\nP: 理筋 右膝 冰敷; 復元活血湯 4g tid 5d",
                  {{"現病史", "打球扭到，右膝腫 壓痛"},
                   {"舌診", "舌淡紅，苔白"},
                   {"醫囑", "冰敷"},
                   {"處方", "復元活血湯 4g，每日三次（TID），5d"}}},
        DraftCase{"APointsNameOpeningAFormulasIsNoPoint",
                  "口角歪斜 3天 牽正散 3g tid 7天",
                  {{"處方", "牽正散 3g，每日三次（TID），7天"}},
                  {"針灸"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each typed frequency is kept as typed and followed by its standard abbreviation in full-width
// brackets, with English forms written out in Chinese first. A meal timing and a frequency typed
// apart stay two items (ac tid), while tid pc merges into one. The days keep their typing,
// full-width digits included, though ＴＩＤ is still read as TID.
TEST(DemoDraft, ReadsEveryWayOfWritingFrequencyAndDays) {
  const std::pair<const char*, const char*> cases[] = {
      {"tid 7天", "每日三次（TID），7天"},
      {"TID 7日", "每日三次（TID），7日"},
      {"Tid x7d", "每日三次（TID），x7d"},
      {"bid 一週", "每日兩次（BID），一週"},
      {"QD 14天", "每日一次（QD），14天"},
      {"qid 3天", "每日四次（QID），3天"},
      {"hs 7天", "睡前（HS），7天"},
      {"ac tid 7天", "飯前（AC），每日三次（TID），7天"},
      {"tid pc 7天", "每日三次飯後（TID PC），7天"},
      {"一日三次 7天", "一日三次（TID），7天"},
      {"每天2次 7天", "每天2次（BID），7天"},
      {"睡前 7天", "睡前（HS），7天"},
      {"ＴＩＤ ７天", "每日三次（TID），７天"},
      {"睡前服 十四天", "睡前服（HS），十四天"},
  };
  // Every form follows the same formula and dose, so each prescription must open with 平胃散 4g，.
  for (const auto& [written, expected] : cases) {
    const auto got = sections(draft(std::string("胃脹2週 平胃散 4g ") + written));
    EXPECT_EQ(got.at("處方"), std::string("平胃散 4g，") + expected) << written;
  }
}

// Each statement must become the whole 處方 body, unchanged, after needling, after trauma treatment
// and after no treatment, and the 熱敷 that follows must not be drawn into it. Both bracket styles
// around 無's reason are tried, matching the full-width and ASCII pairs that is_no_drug accepts.
TEST(DemoDraft, PlacesANoDrugStatementUnderThePrescriptionAsTyped) {
  const char* const statements[] = {"本次未開內服藥", "未開立藥物", "無（僅針灸治療）", "無(僅針灸治療)",
                                    "僅傷科處置",     "本次未開",   "不開藥",           "僅針灸"};
  for (const char* statement : statements)
    for (const char* visit : {"頸部僵痛 2天 針 風池 後谿 ", "腰痛 2天 推拿 理筋 腰部 ", "胃脹 2週 "}) {
      const std::string record = draft(std::string(visit) + statement + " 熱敷");
      const auto got = sections(record);
      ASSERT_TRUE(got.contains("處方")) << record;
      EXPECT_EQ(got.at("處方"), statement) << record;
      EXPECT_FALSE(got.contains("其他")) << record;
    }
}

// Other cases show that when needling is given and no drug, the record leaves 處方 out. So its
// absence here shows that neither the symptom 無汗 nor the final 無, which has no bracketed reason,
// was read as saying no drug was given.
TEST(DemoDraft, ReadsNoAsANoDrugStatementOnlyWithItsReason) {
  const auto got = sections(draft("頭痛 3天 無汗 針 風池 無"));
  EXPECT_FALSE(got.contains("處方"));
}

// A daily total is kept exactly as typed between the items and the frequency, full-width slash
// included, rather than being read as another item's dose.
TEST(DemoDraft, KeepsADailyTotalAsTypedBesideTheItems) {
  const std::pair<const char*, const char*> cases[] = {
      {"共10g/日", "共10g/日"}, {"共12g/日", "共12g/日"}, {"每日共9g", "每日共9g"}, {"共10g／天", "共10g／天"}};
  for (const auto& [written, expected] : cases) {
    const auto got = sections(draft(std::string("頸部痠痛 1個月 葛根湯 4g 芍藥甘草湯 3g ") + written + " tid 7天"));
    EXPECT_EQ(got.at("處方"), std::string("葛根湯 4g、芍藥甘草湯 3g，") + expected + "，每日三次（TID），7天")
        << written;
  }
}

// Here the total is followed by 分三次, which is read as the frequency and given TID like any other.
TEST(DemoDraft, ReadsADividedDailyTotalAsItsFrequency) {
  const auto got = sections(draft("頸部痠痛 1個月 葛根湯 4g 芍藥甘草湯 3g 共7g/日 分三次 7天"));
  EXPECT_EQ(got.at("處方"), "葛根湯 4g、芍藥甘草湯 3g，共7g/日，分三次（TID），7天");
}

// A time typed apart after 回診 or 複診 is moved before it, as in 1 週後回診, with a digit set off by
// spaces as in durations. A time typed together (回診1週) or already placed before (1週後回診) is kept as
// typed. English forms become 回診 with the typing in brackets. The complaint and history checks
// show the follow-up time is never taken as a duration.
TEST(DemoDraft, ReadsEveryWayOfWritingAFollowUp) {
  const std::pair<const char*, const char*> cases[] = {
      {"回診 1週", "1 週後回診"},        {"回診1週", "回診1週"},
      {"1週後回診", "1週後回診"},        {"一週後回診", "一週後回診"},
      {"7天後回診", "7天後回診"},        {"複診 一週", "一週後複診"},
      {"f/u 1wk", "回診（f/u 1wk）"},    {"F/U 3 days", "回診（F/U 3 days）"},
      {"fu 2w", "回診（fu 2w）"},        {"f/u", "回診（f/u）"},
      {"熱敷 F/U", "熱敷，回診（F/U）"},
  };
  for (const auto& [written, expected] : cases) {
    const auto got = sections(draft(std::string("右腰痛3天 ") + written));
    EXPECT_EQ(got.at("主訴"), "右腰痛 3 天") << written;
    EXPECT_EQ(got.at("現病史"), "（未記載）") << written;
    EXPECT_EQ(got.at("醫囑"), expected) << written;
  }
}

// A recognised English phrase is glossed in Chinese with its typing in full-width brackets after,
// and the side never enters the gloss. Every word must be known: one unknown word, even rtx or
// leg, keeps the whole phrase as typed. A side or label that does not lead a site, such as rt
// before HA or r/o, goes to the history. A duration with an unknown unit (2wky, 三wk) goes there
// too, which leaves the complaint's duration marked.
TEST(DemoDraft, ReadsEnglishShorthandForSideSiteSymptomAndDuration) {
  struct Case {
    const char* notes;
    const char* complaint;
    const char* history;
  };
  const Case cases[] = {
      {"Rt knee pain 3d", "膝痛（Rt knee pain） 3d", "（未記載）"},
      {"R't wrist numbness x3d", "腕麻（R't wrist numbness） x3d", "（未記載）"},
      {"r’t elbow pain 2w", "肘痛（r’t elbow pain） 2w", "（未記載）"},
      {"R ankle pain 2 wks", "踝痛（R ankle pain） 2 wks", "（未記載）"},
      {"right hip pain 1mo", "髖痛（right hip pain） 1mo", "（未記載）"},
      {"L't knee soreness 3 months", "膝痠痛（L't knee soreness） 3 months", "（未記載）"},
      {"LEFT shoulder pain 1yr", "肩痛（LEFT shoulder pain） 1yr", "（未記載）"},
      {"knee pain lt 1y", "膝痛（knee pain lt） 1y", "（未記載）"},
      {"bil knee pain 2 Weeks", "膝痛（bil knee pain） 2 Weeks", "（未記載）"},
      {"both knees pain 3 days", "膝痛（both knees pain） 3 days", "（未記載）"},
      {"B/L knee pain 2wk", "膝痛（B/L knee pain） 2wk", "（未記載）"},
      {"neck shoulder soreness 1wk", "頸肩痠痛（neck shoulder soreness） 1wk", "（未記載）"},
      {"low back pain 3d", "下背痛（low back pain） 3d", "（未記載）"},
      {"back pain 3d", "背痛（back pain） 3d", "（未記載）"},
      {"HA dizziness 2d", "頭痛頭暈（HA dizziness） 2d", "（未記載）"},
      {"insomnia 1mo 心悸", "失眠（insomnia） 1mo", "心悸"},
      {"AR 1y cough", "鼻炎（AR） 1y", "咳嗽（cough）"},
      {"dysmenorrhea 1yr fatigue", "經痛（dysmenorrhea） 1yr", "疲倦（fatigue）"},
      // Not a side, site or duration: kept exactly as typed.
      {"rt HA 2d", "頭痛（HA） 2d", "rt"},
      {"r/o AR 3d", "鼻炎（AR） 3d", "r/o"},
      // A word the lexicon does not know makes the phrase English prose, kept whole as typed
      // rather than half translated.
      {"rtx knee pain 3d", "rtx knee pain 3d", "（未記載）"},
      {"rt leg numbness 3d", "rt leg numbness 3d", "（未記載）"},
      {"hand pain 3d", "hand pain 3d", "（未記載）"},
      {"fuzzy knee pain 3d", "fuzzy knee pain 3d", "（未記載）"},
      {"knee pain 2wky", "膝痛（knee pain） （未記載）", "2wky"},
      {"knee pain 三wk", "膝痛（knee pain） （未記載）", "三wk"},
  };
  for (const Case& c : cases) {
    const auto got = sections(draft(c.notes));
    EXPECT_EQ(got.at("主訴"), c.complaint) << c.notes;
    EXPECT_EQ(got.at("現病史"), c.history) << c.notes;
  }
}

// English findings are placed as typed, never translated. A tongue body and its coating are joined
// by ，, and the words tongue and pulse stay when spelt out, while the T: and P: labels are
// dropped. A coating alone gets 舌（未記載） before it. Two bare colour words such as red yellow, and a
// single plain word, stay in the history.
TEST(DemoDraft, PlacesEnglishTongueAndPulseAsTyped) {
  struct Case {
    const char* findings;
    const char* tongue;
    const char* pulse;
    const char* history;
  };
  const Case cases[] = {
      {"pale red, thin white, wiry", "pale red，thin white", "wiry", "（未記載）"},
      {"tongue pale red thin white pulse floating", "tongue pale red，thin white", "pulse floating", "（未記載）"},
      {"T: pale red, thin white coating P: wiry slippery", "pale red，thin white coating", "wiry slippery",
       "（未記載）"},
      {"tongue pale, thin white coat, pulse deep wiry", "tongue pale，thin white coat", "pulse deep wiry",
       "（未記載）"},
      {"Tongue Dark Purple, yellow greasy, Wiry Rapid", "Tongue Dark Purple，yellow greasy", "Wiry Rapid",
       "（未記載）"},
      {"dark red, white greasy, P:thready", "dark red，white greasy", "thready", "（未記載）"},
      {"white greasy", "舌（未記載），white greasy", "（未記載）", "（未記載）"},
      {"red, yellow coat, wiry", "red，yellow coat", "wiry", "（未記載）"},
      {"red yellow", "（未記載）", "（未記載）", "red yellow"},
      {"pulse thin rapid", "（未記載）", "pulse thin rapid", "（未記載）"},
      {"舌淡紅 苔薄白 slippery", "舌淡紅，苔薄白", "slippery", "（未記載）"},
      // One plain word could be anything: it stays in the history as typed.
      {"red itchy", "（未記載）", "（未記載）", "red itchy"},
      {"slow", "（未記載）", "（未記載）", "slow"},
      {"tongue bitten", "（未記載）", "（未記載）", "tongue bitten"},
  };
  for (const Case& c : cases) {
    const std::string record = draft(std::string("胃脹2週 ") + c.findings);
    const auto got = sections(record);
    EXPECT_EQ(got.at("舌診"), c.tongue) << c.findings << "\n" << record;
    EXPECT_EQ(got.at("脈診"), c.pulse) << c.findings << "\n" << record;
    EXPECT_EQ(got.at("現病史"), c.history) << c.findings << "\n" << record;
  }
}

// These cases rely on the openings, endings, inner words and amounts before a listed object that
// is_advice checks. The last two cases show that 多 and 少 before a symptom, and English words in
// another order, stay in the history. A 回診 1週 among advice is still rewritten as a follow-up.
TEST(DemoDraft, ReadsAdviceByHowItIsWritten) {
  struct Case {
    const char* written;
    const char* advice;
    const char* history;
  };
  const Case cases[] = {
      {"多休息 多喝溫水", "多休息，多喝溫水", "（未記載）"},
      {"少吃辛辣 少零食 少用3C", "少吃辛辣，少零食，少用3C", "（未記載）"},
      {"經期保暖 鐘擺運動 低鹽飲食 三餐定時", "經期保暖，鐘擺運動，低鹽飲食，三餐定時", "（未記載）"},
      {"睡前3小時勿進食", "睡前3小時勿進食", "（未記載）"},
      {"囑減少爬山，控制體重，一週後回診", "囑減少爬山，控制體重，一週後回診", "（未記載）"},
      {"規律作息 記錄基礎體溫 抬高患肢", "規律作息，記錄基礎體溫，抬高患肢", "（未記載）"},
      {"heat pack", "heat pack", "（未記載）"},
      {"Ice Pack 回診 1週", "Ice Pack，1 週後回診", "（未記載）"},
      // 多 and 少 before a symptom are the history, not advice.
      {"多夢 少痰", "（未記載）", "多夢 少痰"},
      {"packed heat", "（未記載）", "packed heat"},
  };
  for (const Case& c : cases) {
    const std::string record = draft(std::string("腰痛3天 ") + c.written);
    const auto got = sections(record);
    EXPECT_EQ(got.at("醫囑"), c.advice) << c.written << "\n" << record;
    EXPECT_EQ(got.at("現病史"), c.history) << c.written << "\n" << record;
  }
  // A formula name that opens with 少 must not make the prescription advice, so 醫囑 keeps its
  // marker.
  EXPECT_EQ(sections(draft("經痛1年 少腹逐瘀湯 5g tid 7天")).at("醫囑"), "（未記載）");
}

// Most names here are built rather than listed. 腎虛 passes built_pattern_length as a state of an
// organ, 風寒 passes as two pathogens, and 疏風清熱 passes built_principle_length as two verb–object
// pairs. A pattern followed by symptoms (腎虛腰膝痠軟) is kept whole, and 治以 before a principle stays
// with it. A single pair such as 止痛 beside advice is no principle. Symptoms that share these
// characters (手足心熱, 火氣大, 腸胃炎) leave both sections marked.
TEST(DemoDraft, ReadsPatternsAndPrinciplesByHowTheyAreBuilt) {
  struct Case {
    const char* notes;
    const char* pattern;
    const char* principle;
  };
  const Case cases[] = {
      {"腰痛3天 腎虛 補腎強腰", "腎虛", "補腎強腰"},
      {"腰痛3天 腎虛腰痛 補腎強腰", "腎虛腰痛", "補腎強腰"},
      {"腰痠1個月 腎虛腰膝痠軟", "腎虛腰膝痠軟", "（未記載）"},
      {"胃脹2週 肝胃不和 疏肝和胃", "肝胃不和", "疏肝和胃"},
      {"便秘1週 腸胃燥熱 潤腸通便", "腸胃燥熱", "潤腸通便"},
      {"經痛1年 寒凝血瘀 溫經散寒 化瘀止痛", "寒凝血瘀", "溫經散寒、化瘀止痛"},
      {"頭暈1週 心肝火旺 清肝瀉火", "心肝火旺", "清肝瀉火"},
      {"胃痛2週 脾胃虛寒 溫中健脾", "脾胃虛寒", "溫中健脾"},
      {"感冒2天 辨證：風熱 治則：疏風清熱", "風熱", "疏風清熱"},
      {"咳嗽3週 治以補肺固表", "（未記載）", "治以補肺固表"},
      {"耳鳴1個月 調和肝脾", "（未記載）", "調和肝脾"},
      {"腰膝無力半年 補腎強筋骨", "（未記載）", "補腎強筋骨"},
      // A pattern is never inferred from a principle, nor a principle from a pattern.
      {"胃痛3天 化瘀止痛", "（未記載）", "化瘀止痛"},
      {"咳嗽2天 風寒", "風寒", "（未記載）"},
      // Symptoms and advice made of the same characters stay where they were.
      {"手足心熱2週", "（未記載）", "（未記載）"},
      {"火氣大3天", "（未記載）", "（未記載）"},
      {"腸胃炎2天", "（未記載）", "（未記載）"},
      {"腰痛3天 熱敷 止痛", "（未記載）", "（未記載）"},
  };
  for (const Case& c : cases) {
    const std::string record = draft(c.notes);
    const auto got = sections(record);
    EXPECT_EQ(got.at("辨證"), c.pattern) << c.notes << "\n" << record;
    EXPECT_EQ(got.at("治則"), c.principle) << c.notes << "\n" << record;
  }
}

// Every character other than white space must appear somewhere in the record; this checks only
// that it is present, not how often it occurs.
TEST(DemoDraft, KeepsEveryCharacterTheNotesHold) {
  const char* notes[] = {
      "頭痛3天 右側 畏寒 舌淡紅苔薄白 脈浮緊 風寒頭痛 疏風散寒 川芎茶調散 4g TID 7天 針 風池 合谷",
      "腰痛3天 腎虛腰膝痠軟 補腎強腰 杜仲 1.5錢 TID 7天",
      "經痛1年 寒凝血瘀 溫經散寒 化瘀止痛 熱敷",
      "手足心熱2週 火氣大 腸胃炎 口乾 調和肝脾",
      "便秘1週 腸胃燥熱 治以潤腸通便 多喝水",
  };
  for (const char* n : notes) {
    const std::string record = draft(n);
    const std::u32string written = support::utf8::decode(record);
    for (char32_t c : support::utf8::decode(n))
      if (!support::utf8::is_space(c)) {
        EXPECT_NE(written.find(c), std::u32string::npos)
            << support::utf8::encode(std::u32string(1, c)) << " lost from\n"
            << record;
      }
  }
}

// A carry word copies the previous record's 處方 body unchanged and adds the word in brackets.
// Anything typed after it, such as an added herb or new days, follows after ，. Words not about the
// prescription stay in the history, and so does 複診 on its own. Without a previous record the carry
// word is ordinary history text.
TEST(DemoDraft, CarriesThePreviousPrescriptionForwardWhenTheNotesSaySo) {
  const std::string previous =
      "【主訴】腰痛 1個月\n【辨證】腎虛腰痛\n【處方】獨活寄生湯 4g、續斷 1g，TID，7天\n【醫囑】避免久站";
  struct Case {
    const char* notes;
    const char* prescription;
    const char* history;
  };
  const Case cases[] = {
      {"續前方 腰痛改善 久站仍痠", "獨活寄生湯 4g、續斷 1g，TID，7天（續前方）", "腰痛改善 久站仍痠"},
      {"複診 同前方 加杜仲 1g 14天", "獨活寄生湯 4g、續斷 1g，TID，7天（同前方），加杜仲 1g，14天", "複診"},
      {"原方 5天", "獨活寄生湯 4g、續斷 1g，TID，7天（原方），5天", "（未記載）"},
  };
  for (const Case& c : cases) {
    const auto got = sections(demo_draft(c.notes, {}, std::nullopt, previous));
    EXPECT_EQ(got.at("處方"), c.prescription) << c.notes;
    EXPECT_EQ(got.at("現病史"), c.history) << c.notes;
    EXPECT_EQ(got.at("辨證"), "（未記載）") << c.notes;  // a follow-up's pattern is the doctor's to state
  }
  // Without a previous record the words stay as typed in the history, and the prescription is
  // the doctor's to complete.
  const auto alone = sections(draft("續前方 腰痛改善"));
  EXPECT_EQ(alone.at("處方"), "（未記載）");
  EXPECT_EQ(alone.at("現病史"), "續前方 腰痛改善");
}

// Each carry word carries only the sections it names. 舌脈同前 carries both findings, 舌同前 carries the
// tongue while 脈弦 replaces the pulse, 針同前 and 針灸同上次 carry the acupuncture, and 治療同前 carries both
// 處方 and 針灸. The carried body keeps the previous wording, including the label 針, with the carry
// word in brackets, and points added after it follow under 穴位. The complaint is written from the
// stated change plus 回診.
TEST(DemoDraft, CarriesEachSectionTheNotesSayToCarryAndNoOther) {
  const std::string previous =
      "【主訴】頭痛 1週\n【現病史】熬夜後起病\n【舌診】舌紅，苔薄黃\n【脈診】脈弦細\n【辨證】肝陽上亢\n"
      "【診斷】R51.9 頭痛\n【治則】平肝潛陽\n【處方】天麻鉤藤飲 4g、川芎 1g，每日三次（TID），7天\n"
      "【針灸】針：風池、太衝、百會，留針20分鐘\n【醫囑】避免熬夜";
  // The complaint is written from the change the notes state, never copied from last time.
  const char* const copied_nowhere[] = {"辨證", "診斷", "治則", "醫囑"};
  struct Case {
    const char* notes;
    std::map<std::string, std::string> expected;  // sections checked; the rest must not be copied
  };
  const Case cases[] = {
      {"複診 頭痛改善 續前方 加葛根1g 舌脈同前 針同前",
       {{"主訴", "頭痛改善，回診"},
        {"現病史", "複診，頭痛改善"},
        {"處方", "天麻鉤藤飲 4g、川芎 1g，每日三次（TID），7天（續前方），加葛根 1g"},
        {"舌診", "舌紅，苔薄黃（舌脈同前）"},
        {"脈診", "脈弦細（舌脈同前）"},
        {"針灸", "針：風池、太衝、百會，留針20分鐘（針同前）"}}},
      {"頭痛減輕 舌同前 脈弦 針灸同上次 加合谷",
       {{"主訴", "頭痛減輕，回診"},
        {"舌診", "舌紅，苔薄黃（舌同前）"},
        {"脈診", "脈弦"},
        {"針灸", "針：風池、太衝、百會，留針20分鐘（針灸同上次），穴位：加合谷"}}},
      {"複診 頭痛改善 辨證同前 診斷同前 治療同前",
       {{"主訴", "頭痛改善，回診"},
        {"辨證", "肝陽上亢（辨證同前）"},
        {"診斷", "R51.9 頭痛（診斷同前）"},
        {"處方", "天麻鉤藤飲 4g、川芎 1g，每日三次（TID），7天（治療同前）"},
        {"針灸", "針：風池、太衝、百會，留針20分鐘（治療同前）"}}},
  };
  for (const Case& c : cases) {
    const auto got = sections(demo_draft(c.notes, {}, std::nullopt, previous));
    for (const auto& [section, body] : c.expected) EXPECT_EQ(got.at(section), body) << c.notes << " " << section;
    // A section in copied_nowhere that a case does not expect must hold only the marker, so
    // nothing is carried unless a word names it.
    for (const char* section : copied_nowhere) {
      if (!c.expected.contains(section)) { EXPECT_EQ(got.at(section), "（未記載）") << c.notes << " " << section; }
    }
  }
  // No previous record: nothing is carried, and every word the doctor typed stays in the history.
  const auto first = sections(draft("複診 頭痛改善 舌脈同前 針同前"));
  // Without a previous record, 複診 is set apart and the carry words stay as typed in the history.
  EXPECT_EQ(first.at("現病史"), "複診，頭痛改善 舌脈同前 針同前");
  EXPECT_EQ(first.at("舌診"), "（未記載）");
  EXPECT_EQ(first.at("脈診"), "（未記載）");
  // 針同前 describes no needling done at this visit, so no 針灸 section is written.
  EXPECT_FALSE(first.contains("針灸"));
}

// The optional 過敏史 sits between 現病史 and 舌診, and 針灸 and 傷科 come after 治則; with treatment given and
// no drug, 處方 is left out.
TEST(DemoDraft, WritesOnlyKnownSectionsInRecordOrder) {
  const std::string record =
      draft("右膝痛3天 跌倒後 舌淡苔白 脈弦 理筋 右膝 針 右陽陵泉 氣滯血瘀 活血化瘀 熱敷 無藥物過敏");
  EXPECT_EQ(headings(record), (std::vector<std::string>{"主訴", "現病史", "過敏史", "舌診", "脈診", "辨證", "診斷",
                                                        "治則", "針灸", "傷科", "醫囑"}));
}

}  // namespace
}  // namespace corvane::domain
