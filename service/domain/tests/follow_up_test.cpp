// Follow-up visits: what the notes carry from the previous signed record, what the gap check
// still asks, and which of that record's sections an answer may take over.
#include <gtest/gtest.h>

#include <map>

#include "domain/drafter.h"
#include "domain/previous_record.h"
#include "record_sections.h"

namespace corvane::domain {
namespace {

using testing::sections;

const std::string previous =
    "【主訴】頭痛 1週\n【現病史】熬夜後起病\n【舌診】舌紅，苔薄黃\n【脈診】脈弦細\n【辨證】肝陽上亢\n"
    "【診斷】R51.9 頭痛\n【治則】平肝潛陽\n【處方】天麻鉤藤飲 4g、川芎 1g，每日三次（TID），7天\n"
    "【針灸】針：風池、太衝、百會，留針20分鐘\n【醫囑】避免熬夜";

std::vector<std::string> asked(std::string_view notes, const std::optional<std::string>& record) {
  std::vector<std::string> fields;
  for (const Gap& gap : check_gaps(demo_draft(notes, {}, std::nullopt, record))) fields.push_back(gap.field);
  return fields;
}

TEST(FollowUp, AsksOnlyWhatTheNotesNeitherStateNorCarry) {
  struct Case {
    const char* notes;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"複診 頭痛改善 餘同前", {}},
      {"回診 頭痛改善 其餘同前", {}},
      {"複診 頭痛改善 續前方 加葛根1g 舌脈同前 針同前 辨證同前 治則同前 診斷同前 醫囑同前", {}},
      {"複診 頭痛改善 續前方 加葛根1g 舌脈同前 針同前", {"辨證", "診斷", "治則", "醫囑"}},
      {"複診 頭痛改善 續前方 舌脈同前 證治同前 針同前 診斷同前 醫囑同前", {}},
      // Nothing says how the patient is doing: the complaint and the change are the doctor's to tell.
      {"續前方 餘同前", {"主訴", "現病史"}},
  };
  for (const Case& c : cases) EXPECT_EQ(asked(c.notes, previous), c.asked) << c.notes;
  // Without a previous record nothing is carried, and the complaint is asked.
  const auto alone = asked("複診 頭痛改善 餘同前", std::nullopt);
  EXPECT_NE(std::find(alone.begin(), alone.end(), "主訴"), alone.end());
  EXPECT_NE(std::find(alone.begin(), alone.end(), "辨證"), alone.end());
}

TEST(FollowUp, TheRestCarriesOnlySectionsTheNotesLeaveOutAndNeverTheVisitsOwn) {
  const auto got =
      sections(demo_draft("複診 頭痛改善 舌淡 苔白 加葛根1g 針 合谷 其餘同前", {}, std::nullopt, previous));
  EXPECT_EQ(got.at("主訴"), "頭痛改善，回診");
  EXPECT_EQ(got.at("現病史"), "複診，頭痛改善");
  EXPECT_EQ(got.at("舌診"), "舌淡，苔白");
  EXPECT_EQ(got.at("針灸"), "針刺：合谷");
  EXPECT_EQ(got.at("脈診"), "脈弦細（其餘同前）");
  EXPECT_EQ(got.at("處方"), "天麻鉤藤飲 4g、川芎 1g，每日三次（TID），7天（其餘同前），加葛根 1g");
  EXPECT_EQ(got.at("醫囑"), "避免熬夜（其餘同前）");
  // A label answered 同前 carries its section; a change told without a symptom word is the complaint.
  const auto labelled = sections(demo_draft("回診 睡眠改善 夜醒1次 舌：同前 脈：同前", {}, std::nullopt, previous));
  EXPECT_EQ(labelled.at("主訴"), "睡眠改善，回診");
  EXPECT_EQ(labelled.at("舌診"), "舌紅，苔薄黃（同前）");
  EXPECT_EQ(labelled.at("脈診"), "脈弦細（同前）");
  // A section of that record with nothing of its own is not carried: it stays the doctor's to give.
  const auto thin = sections(
      demo_draft("複診 頭痛改善 餘同前", {}, std::nullopt, "【舌診】舌紅，苔薄黃\n【辨證】同前\n【診斷】（未記載）"));
  EXPECT_EQ(thin.at("舌診"), "舌紅，苔薄黃（餘同前）");
  EXPECT_EQ(thin.at("辨證"), "（未記載）");
  EXPECT_EQ(thin.at("診斷"), "（未記載）");
}

TEST(FollowUp, AnAnswerMayReuseSectionsWithContentOtherThanTheVisitsOwn) {
  const auto reusable = reusable_answers(
      "【主訴】頭痛 1週\n【現病史】熬夜後\n【舌象】舌紅，苔薄黃\n【脈診】同前\n【辨證】（未記載）\n【醫囑】 避免熬夜 ");
  EXPECT_EQ(reusable, (std::map<std::string, std::string>{{"舌診", "舌紅，苔薄黃"}, {"醫囑", "避免熬夜"}}));
  EXPECT_TRUE(reusable_answers(std::nullopt).empty());
}

}  // namespace
}  // namespace corvane::domain
