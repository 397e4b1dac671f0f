// A clinic's doctors share its patients; no request reaches another clinic's records.
#include "demo_fixture.h"

namespace corvane::test {
namespace {

TEST_F(DemoService, AnotherClinicSeesNoneOfThisClinicsRecords) {
  const long long patient = api.create_patient("本院病人");
  const long long visit = api.create_visit(patient).at("id");
  generate(api, visit, "眩暈兩天 耳鳴");

  Api other(service.port());
  // `invite_doctor` writes a doctor of a second clinic into the database and returns the code that
  // the new client logs in with.
  other.login(invite_doctor(db, "別家中醫診所", "黃醫師"));
  EXPECT_EQ(other.get("/api/me").body.at("user").at("clinic_name"), "別家中醫診所");
  // An empty search returns the whole of the caller's own patient list, which for the new clinic
  // has no entries.
  EXPECT_TRUE(other.get("/api/patients?q=").body.empty());
  EXPECT_TRUE(other.get("/api/patients?q=本院").body.empty());
  const long long own_patient = other.create_patient("別院病人");
  const long long own_visit = other.create_visit(own_patient).at("id");

  const std::string v = "/api/visits/" + std::to_string(visit);
  // Every route that names this clinic's patient or visit, including creating a visit for its
  // patient.
  const std::vector<std::pair<std::string, std::string>> reaches = {
      {"GET", "/api/patients/" + std::to_string(patient) + "/visits"},
      {"POST", "/api/visits"},
      {"PUT", v},
      {"POST", v + "/generate"},
      {"POST", v + "/check"},
      {"POST", v + "/sign"},
      {"POST", v + "/copied"},
      {"POST", v + "/addenda"},
      {"GET", v + "/history"},
  };
  const auto before = api.get(v + "/history").body;
  for (const auto& [method, path] : reaches) {
    // One body holds every field that any of these routes reads, so each route gets input it would
    // otherwise accept.
    const nlohmann::json body = {
        {"patient_id", patient}, {"draft", "竄改"}, {"notes", "竄改的看診重點"}, {"text", "竄改"}, {"reason", "竄改"}};
    const auto answer = other.send(method, path, method == "GET" ? std::nullopt : std::optional(body.dump()));
    // Each must answer 404, the status an unknown id gets.
    EXPECT_EQ(answer.status, 404) << method << " " << path << " " << answer.raw;
  }
  // The first clinic's history is unchanged by every attempt.
  EXPECT_EQ(api.get(v + "/history").body, before);
  // And the other way round.
  EXPECT_EQ(api.get("/api/visits/" + std::to_string(own_visit) + "/history").status, 404);
  EXPECT_EQ(api.get("/api/patients?q=別院").body.size(), 0u);

  // A second doctor of the same clinic shares its patients, and the history names who acted.
  Api colleague(service.port());
  // Invited under the same clinic name as the demo doctor, this colleague must find the patient
  // and be able to sign the visit.
  colleague.login(invite_doctor(db, "示範中醫診所", "陳醫師"));
  EXPECT_EQ(colleague.get("/api/patients?q=本院").body.size(), 1u);
  ASSERT_EQ(colleague.post(v + "/sign").status, 200);
  const auto audit = api.get(v + "/history").body.at("audit");
  // The audit names the colleague as the one who signed, and the demo doctor in its first entry.
  EXPECT_EQ(audit.back().at("action"), "sign");
  EXPECT_EQ(audit.back().at("user_name"), "陳醫師");
  EXPECT_EQ(audit.front().at("user_name"), "林志明");
}

TEST_F(DemoService, SignedVisitIsLockedForGood) {
  const long long visit = new_visit();
  generate(api, visit, "腹瀉兩天 水樣便");
  const auto signed_visit = api.post(visit_path(visit, "/sign"));
  ASSERT_EQ(signed_visit.status, 200);
  const auto history = api.get(visit_path(visit, "/history")).body;

  // Overwriting the draft, generating again and signing again must each answer 409 with a
  // non-empty error.
  const std::vector<std::pair<std::string, nlohmann::json>> changes = {
      {"", {{"draft", "改過的病歷"}}},
      {"/generate", {{"notes", "改過的看診重點"}, {"answers", nlohmann::json::array()}}},
      {"/sign", nlohmann::json::object()},
  };
  for (const auto& [tail, body] : changes) {
    const auto answer = api.send(tail.empty() ? "PUT" : "POST", visit_path(visit, tail), body.dump());
    EXPECT_EQ(answer.status, 409) << tail;
    EXPECT_FALSE(answer.body.at("error").get<std::string>().empty()) << tail;
  }
  const auto patient = signed_visit.body.at("patient_id").get<long long>();
  // The patient's visit list returns the signed visit exactly as the sign answer gave it, and its
  // history is unchanged.
  EXPECT_EQ(api.get("/api/patients/" + std::to_string(patient) + "/visits").body.at(0), signed_visit.body);
  EXPECT_EQ(api.get(visit_path(visit, "/history")).body, history);

  // Copying and checking a signed record stay possible and are logged.
  EXPECT_EQ(api.post(visit_path(visit, "/copied")).status, 204);
  EXPECT_EQ(api.post(visit_path(visit, "/copied")).status, 204);
  EXPECT_EQ(api.post(visit_path(visit, "/check")).status, 200);
  EXPECT_EQ(api.get(visit_path(visit, "/history")).body.at("audit").size(), history.at("audit").size() + 3);
}

}  // namespace
}  // namespace corvane::test
