/*
 * Checks that notes typed in simplified Chinese come out in traditional characters. Each case
 * drafts its notes with demo_draft, splits the record into sections with the test helper, and
 * compares chosen sections to exact bodies. Two plain tests call as_taiwan_traditional directly:
 * one with text that must pass through as typed, and one with text holding an invalid byte.
 */
#include <gtest/gtest.h>

#include "domain/drafter.h"
#include "domain/simplified_chinese.h"
#include "record_sections.h"

namespace corvane::domain {
namespace {

// The name becomes the generated test's name. Only the sections listed in expected are checked, so
// other sections may hold anything.
struct SimplifiedCase {
  const char* name;
  const char* notes;
  std::map<std::string, std::string> expected;  // section → exact body
};

class SimplifiedNotes : public ::testing::TestWithParam<SimplifiedCase> {};

TEST_P(SimplifiedNotes, AreDraftedInTraditionalCharacters) {
  const SimplifiedCase& c = GetParam();
  const std::string record = demo_draft(c.notes, {}, std::nullopt, std::nullopt);
  const auto got = testing::sections(record);
  // ASSERT_TRUE ends the test at the first missing section, so the at() call on the next line
  // never meets an absent key.
  for (const auto& [section, body] : c.expected) {
    ASSERT_TRUE(got.contains(section)) << section << " missing from\n" << record;
    EXPECT_EQ(got.at(section), body) << section << " in\n" << record;
  }
}

// In LowBackPain, the typed 后 and 红 must come back as 後 and 紅, and tid must be written as
// 每日三次（TID）.
INSTANTIATE_TEST_SUITE_P(
    Notes, SimplifiedNotes,
    ::testing::Values(SimplifiedCase{"LowBackPain",
                                     "腰痛3天 搬重物后 舌淡红苔白 脉弦 气滞血瘀 身痛逐瘀汤 6g tid 7天",
                                     {{"主訴", "腰痛 3 天"},
                                      {"現病史", "搬重物後"},
                                      {"舌診", "舌淡紅，苔白"},
                                      {"脈診", "脈弦"},
                                      {"辨證", "氣滯血瘀"},
                                      {"處方", "身痛逐瘀湯 6g，每日三次（TID），7天"}}},
                      SimplifiedCase{"DryCough",
                                     "干咳1周 口干 舌红少苔 脉细数 肺阴虚 麦门冬汤 5g tid 7天",
                                     {{"舌診", "舌紅，少苔"},
                                      {"脈診", "脈細數"},
                                      {"辨證", "肺陰虛"},
                                      {"處方", "麥門冬湯 5g，每日三次（TID），7天"}}},
                      SimplifiedCase{"Insomnia",
                                     "失眠2月 多梦 舌淡苔薄白 脉细弱 心脾两虚 归脾汤 5g 酸枣仁 1g hs 14天",
                                     {{"舌診", "舌淡，苔薄白"},
                                      {"脈診", "脈細弱"},
                                      {"辨證", "心脾兩虛"},
                                      {"處方", "歸脾湯 5g、酸棗仁 1g，睡前（HS），14天"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimplifiedChinese, LeavesTraditionalTextAsTyped) {
  // Each is already correct: converting would write 傢俱, and the phrase profile 區域性 and 避擴音重物.
  for (const char* text :
       {"前天搬家具時閃到腰", "外用紫雲膏 局部塗擦", "針 足三里 合谷 後谿", "避免提重物", "BP 120/80 pale red tongue"})
    EXPECT_EQ(as_taiwan_traditional(text), text);
}

TEST(SimplifiedChinese, TextTheConverterCannotReadIsLeftAsGiven) {
  // A stray byte beside a simplified character: OpenCC throws its own exception type for it.
  const std::string text = "气虚\xFF乏力";
  // The whole string must come back unchanged, including the simplified 气虚 before the byte, so a
  // failed conversion converts nothing.
  EXPECT_EQ(as_taiwan_traditional(text), text);
}

}  // namespace
}  // namespace corvane::domain
