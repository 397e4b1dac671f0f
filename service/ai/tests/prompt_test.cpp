#include <gtest/gtest.h>

#include "ai/prompt.h"

namespace corvane::ai {
namespace {

TEST(Prompt, SystemTextNamesTheSectionsInOrderAndTheMissingMarker) {
  auto system = build_prompt("x", {}, std::nullopt, std::nullopt).system;
  std::size_t at = 0;
  for (auto section : {"【主訴】", "【現病史】", "【舌診】", "【脈診】", "【辨證】", "【治則】", "【處方】", "【針灸】", "【傷科】", "【醫囑】"}) {
    auto found = system.find(section, at);
    ASSERT_NE(found, std::string::npos) << section;
    at = found;
  }
  EXPECT_NE(system.find("（未記載）"), std::string::npos);
}

TEST(Prompt, DraftOrRevisionCarriesTheDoctorsWordsVerbatim) {
  const std::string notes = "R knee pain {{answers}} 2w";
  const std::vector<domain::Answer> answers = {{"主訴：持續多久？", "兩週"}, {"舌診：舌苔？", "  "}};
  const std::string current = "【主訴】右膝痛（未記載）";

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
