// The doctor's records left unsigned, and the reason an overdue signature must give.
#include "demo_fixture.h"

namespace corvane::test {
namespace {

// Helpers that make drafts of chosen ages and read the unsigned list in the order the service
// returns it.
class Unsigned : public DemoService {
 protected:
  // A visit of a new patient holding a draft, opened `hours_ago`.
  long long drafted_visit(Api& doctor, const std::string& patient, int hours_ago = 0) {
    // Each call makes a new patient, so every visit is the only one in its patient's list.
    const long long visit = doctor.create_visit(doctor.create_patient(patient)).at("id");
    EXPECT_EQ(doctor.put(visit_path(visit), {{"draft", "【主訴】" + patient + "頭痛"}}).status, 200);
    // With hours_ago at 0 the update subtracts nothing and created_at keeps its value.
    backdate(visit, hours_ago);
    return visit;
  }
  void backdate(long long visit, int hours) {
    // created_at is shifted by a number of seconds; 30 hours gives 108000. An empty string back
    // from db_exec means the update succeeded.
    ASSERT_EQ(db_exec(db, "UPDATE visits SET created_at = created_at - " + std::to_string(hours * 3600) +
                              " WHERE id = " + std::to_string(visit)),
              "");
  }
  std::vector<long long> listed(Api& doctor) {
    const auto answer = doctor.get("/api/visits/unsigned");
    EXPECT_EQ(answer.status, 200) << answer.raw;
    std::vector<long long> ids;
    for (const auto& item : answer.body) ids.push_back(item.at("id"));
    return ids;
  }
};

TEST_F(Unsigned, ListsTheDoctorsOwnOpenDraftsOldestFirst) {
  // Visits are made in the order recent, oldest, middle, so the expected order oldest, middle,
  // recent can come only from their ages and not from creation order.
  const long long recent = drafted_visit(api, "近日病人");
  const long long oldest = drafted_visit(api, "久候病人", 30);
  const long long middle = drafted_visit(api, "昨日病人", 5);
  api.create_visit(api.create_patient("空白病人"));  // opened, nothing written: no record yet
  const long long signed_visit = drafted_visit(api, "已簽病人");
  // Once signed, this visit must leave the list.
  ASSERT_EQ(api.post(visit_path(signed_visit, "/sign")).status, 200);

  Api colleague(service.port());
  // The colleague works at the same clinic yet sees only their own drafts. The stranger belongs to
  // another clinic and sees none.
  colleague.login(invite_doctor(db, "示範中醫診所", "陳醫師"));
  const long long colleagues = drafted_visit(colleague, "同事病人");
  Api stranger(service.port());
  stranger.login(invite_doctor(db, "別家中醫診所", "黃醫師"));

  EXPECT_EQ(listed(api), (std::vector<long long>{oldest, middle, recent}));
  EXPECT_EQ(listed(colleague), std::vector<long long>{colleagues});
  EXPECT_TRUE(listed(stranger).empty());

  const auto items = api.get("/api/visits/unsigned").body;
  const auto patient = api.get("/api/patients?q=久候病人").body.at(0);
  // created_at is copied from the reply because its value depends on when the test runs. Every
  // other key must match exactly, with no extra keys.
  EXPECT_EQ(items.at(0), (nlohmann::json{{"id", oldest},
                                         {"patient_id", patient.at("id")},
                                         {"patient_name", "久候病人"},
                                         {"chart_no", patient.at("chart_no")},
                                         {"created_at", items.at(0).at("created_at")},
                                         {"overdue", true}}));
  // The timestamp has the length of a date with hours and minutes, with no seconds.
  EXPECT_EQ(items.at(0).at("created_at").get<std::string>().size(), std::string("2026-01-01 09:00").size());
  // The 5-hour draft is not overdue, while the 30-hour one is.
  EXPECT_EQ(items.at(1).at("overdue"), false);
  // A client that has not signed in gets 401.
  EXPECT_EQ(Api(service.port()).get("/api/visits/unsigned").status, 401);
}

TEST_F(Unsigned, AnOverdueVisitIsSignedOnlyWithAReasonTheHistoryKeeps) {
  const long long late = drafted_visit(api, "逾時病人", 25);
  const auto patient = api.get("/api/patients?q=逾時病人").body.at(0).at("id").get<long long>();
  EXPECT_EQ(api.get("/api/patients/" + std::to_string(patient) + "/visits").body.at(0).at("overdue"), true);

  // The cases are no body, a reason of only whitespace (an ideographic space included), a number,
  // a reason holding a NUL, and a duplicated key.
  const std::vector<std::pair<std::optional<std::string>, std::string>> refused = {
      {std::nullopt, "請填寫延遲簽核的原因"},      {R"({"reason":" \u3000\n"})", "請填寫延遲簽核的原因"},
      {R"({"reason":5})", "欄位格式錯誤：reason"}, {R"({"reason":"補簽\u0000"})", "「原因」含有無法儲存的控制字元"},
      {R"({"reason":"a","reason":"b"})", "重複"},
  };
  for (const auto& [body, message] : refused) {
    const auto answer = api.send("POST", visit_path(late, "/sign"), body);
    EXPECT_EQ(answer.status, 400) << answer.raw;
    EXPECT_NE(answer.raw.find(message), std::string::npos) << answer.raw;
  }
  // None of the refused attempts reached the history: its last entry is still the draft edit.
  EXPECT_EQ(api.get(visit_path(late, "/history")).body.at("audit").back().at("action"), "doctor_edit");

  // The surrounding spaces are trimmed before the reason is kept, as the detail below shows.
  const auto signed_late = api.post(visit_path(late, "/sign"), {{"reason", " 週末停診，今日補簽 "}});
  ASSERT_EQ(signed_late.status, 200) << signed_late.raw;
  EXPECT_EQ(signed_late.body.at("overdue"), false);
  const auto last = api.get(visit_path(late, "/history")).body.at("audit").back();
  EXPECT_EQ(last.at("action"), "sign");
  EXPECT_EQ(last.at("detail"), "週末停診，今日補簽");

  // Within the day no reason is asked, and one sent anyway is not kept.
  const long long due = drafted_visit(api, "當日病人", 23);
  // With the 25-hour visit that needed a reason, this puts the overdue line between 23 and 25
  // hours.
  ASSERT_EQ(api.post(visit_path(due, "/sign"), {{"reason", "不需要"}}).status, 200);
  EXPECT_EQ(api.get(visit_path(due, "/history")).body.at("audit").back().at("detail"), "");
}

}  // namespace
}  // namespace corvane::test
