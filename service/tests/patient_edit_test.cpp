// Correcting a patient's details: the same checks as registering them, only within the doctor's
// clinic, the chart number kept, each change in the audit log with its old and new values, and the
// search finding the patient by the new name at once.
#include "demo_fixture.h"
#include "test_database.h"

namespace corvane::test {
namespace {

class PatientEdit : public DemoService {
 protected:
  std::string patient_path(long long id) { return "/api/patients/" + std::to_string(id); }
  nlohmann::json found(const std::string& query) { return api.get("/api/patients?q=" + url_encoded(query)).body; }
  std::string edit_details() {
    return db_text(db, testing_postgres() ? "SELECT coalesce(string_agg(detail, '|' ORDER BY id), '') FROM audit "
                                            "WHERE action = 'edit_patient'"
                                          : "SELECT coalesce(group_concat(detail, '|'), '') FROM "
                                            "(SELECT detail FROM audit WHERE action = 'edit_patient' ORDER BY id)");
  }
};

TEST_F(PatientEdit, ChangesTheDetailsKeepsTheChartNumberAndAuditsOldAndNew) {
  const long long id = api.create_patient("歐陽美玲", "女", "1978-03-02");
  const nlohmann::json registered = found("歐陽美玲").at(0);

  // A chart number sent along is not read.
  const auto edited = api.put(
      patient_path(id), {{"name", " 歐陽美齡 "}, {"sex", "女"}, {"birth_date", "1978-03-12"}, {"chart_no", "999999"}});
  ASSERT_EQ(edited.status, 200) << edited.raw;
  EXPECT_EQ(edited.body.at("name"), "歐陽美齡");
  EXPECT_EQ(edited.body.at("birth_date"), "1978-03-12");
  EXPECT_EQ(edited.body.at("chart_no"), registered.at("chart_no"));
  EXPECT_EQ(edited.body.at("id"), id);
  EXPECT_EQ(edit_details(), "姓名：歐陽美玲 → 歐陽美齡；出生日期：1978-03-02 → 1978-03-12");

  // Found by the new name through both indexes (a piece and trigrams), answered as the edit was;
  // not by the old one.
  for (const std::string& query : {std::string("齡"), std::string("美齡"), std::string("歐陽美齡"),
                                   registered.at("chart_no").get<std::string>()}) {
    EXPECT_EQ(found(query), nlohmann::json::array({edited.body})) << query;
  }
  EXPECT_EQ(found("歐陽美玲"), nlohmann::json::array());

  // Changing nothing writes no audit row; a cleared birth date shows as not filled in.
  ASSERT_EQ(api.put(patient_path(id), {{"name", "歐陽美齡"}, {"sex", "女"}, {"birth_date", "1978-03-12"}}).status, 200);
  ASSERT_EQ(api.put(patient_path(id), {{"name", "歐陽美齡"}, {"sex", "男"}, {"birth_date", ""}}).status, 200);
  EXPECT_EQ(
      edit_details(),
      "姓名：歐陽美玲 → 歐陽美齡；出生日期：1978-03-02 → 1978-03-12|性別：女 → 男；出生日期：1978-03-12 → （未填）");
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE what = 'patient_edit' AND method = 'PUT'"), 3);

  // Each audit row keeps the patient's state as the edit left it.
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
}

TEST_F(PatientEdit, RefusesAnotherClinicsPatientAnUnknownOneAndBadDetails) {
  const long long ours = api.create_patient("歐陽美玲", "女", "1978-03-02");
  Api other(service.port());
  other.login(invite_doctor(db, "別家中醫診所", "黃醫師"));
  const long long theirs = other.create_patient("張淑芬", "女", "1980-01-01");

  const nlohmann::json good = {{"name", "歐陽美齡"}, {"sex", "女"}, {"birth_date", "1978-03-12"}};
  const auto with = [&](const char* field, const nlohmann::json& value) {
    nlohmann::json body = good;
    body[field] = value;
    return body.dump();
  };
  struct Case {
    long long patient;
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {theirs, good.dump(), 404, "找不到這位病人"},
      {999999, good.dump(), 404, "找不到這位病人"},
      {ours, with("name", "　 "), 400, "請輸入病人姓名"},
      {ours, with("name", std::string(201, 'a')), 400, "病人姓名太長"},
      {ours, with("sex", "男性"), 400, "性別請選「女」或「男」"},
      {ours, with("birth_date", "1978-02-30"), 400, "出生日期不正確，請用 YYYY-MM-DD，且不可晚於今天"},
      {ours, with("birth_date", "2999-01-01"), 400, "出生日期不正確，請用 YYYY-MM-DD，且不可晚於今天"},
      {ours, "不是 JSON", 400, "請求內容格式錯誤"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto answer = api.send("PUT", patient_path(c.patient), c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body.value("error", ""), c.error);
  }
  EXPECT_EQ(edit_details(), "");
  EXPECT_EQ(found("歐陽美玲").at(0).at("birth_date"), "1978-03-02");
  EXPECT_EQ(other.get("/api/patients?q=" + url_encoded("張淑芬")).body.at(0).at("name"), "張淑芬");
}

}  // namespace
}  // namespace corvane::test
