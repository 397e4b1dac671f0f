// The gap check offers, for a section it asks about, what the patient's latest signed record says
// of it, so the doctor may answer with last time's text in one step.
#include <map>

#include "demo_fixture.h"

namespace corvane::test {
namespace {

class GapAnswers : public DemoService {
 protected:
  long long visit_with(long long patient, const std::string& draft, bool sign) {
    const long long visit = api.create_visit(patient).at("id");
    EXPECT_EQ(api.put(visit_path(visit), {{"draft", draft}}).status, 200);
    if (sign) { EXPECT_EQ(api.post(visit_path(visit, "/sign")).status, 200); }
    return visit;
  }
  // Field → the previous text offered, "" where a gap offers none.
  std::map<std::string, std::string> offered(long long visit) {
    const auto check = api.post(visit_path(visit, "/check"));
    EXPECT_EQ(check.status, 200) << check.raw;
    std::map<std::string, std::string> out;
    for (const auto& gap : check.body.at("gaps")) out[gap.at("field")] = gap.value("previous", "");
    return out;
  }
};

const std::string empty_draft =
    "【主訴】（未記載）\n【舌診】（未記載）\n【脈診】（未記載）\n【辨證】（未記載）\n【醫囑】（未記載）";

TEST_F(GapAnswers, OfferTheLatestSignedRecordsOwnTextOfEachSectionAsked) {
  const long long patient = api.create_patient("複診病人");
  const long long older = visit_with(patient, "【主訴】頭痛 1週\n【舌診】舌紅，苔薄黃\n【醫囑】多休息", true);
  visit_with(
      patient,
      "【主訴】頭痛 1週\n【現病史】熬夜後\n【舌診】舌淡紅，苔白\n【脈診】同前\n【辨證】（未記載）\n【醫囑】避免熬夜",
      true);
  visit_with(patient, "【舌診】尚未簽署的舌象", false);
  const long long follow_up = visit_with(patient, empty_draft, false);

  // Not the complaint (last time's is not today's), not 同前 nor a marker: nothing to reuse there.
  EXPECT_EQ(offered(follow_up), (std::map<std::string, std::string>{{"主訴", ""},
                                                                    {"舌診", "舌淡紅，苔白"},
                                                                    {"脈診", ""},
                                                                    {"辨證", ""},
                                                                    {"診斷", ""},
                                                                    {"治則", ""},
                                                                    {"醫囑", "避免熬夜"}}));
  // A signed record checked again never offers its own text, only an earlier one's.
  const auto own = offered(older);
  EXPECT_FALSE(own.empty());
  for (const auto& [field, previous] : own) EXPECT_EQ(previous, "") << field;
  // A first visit has no previous record.
  const long long first = visit_with(api.create_patient("初診病人"), empty_draft, false);
  for (const auto& [field, previous] : offered(first)) EXPECT_EQ(previous, "") << field;
}

}  // namespace
}  // namespace corvane::test
