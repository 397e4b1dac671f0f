// Patient search walks an index kept by the database; its answers must be exactly those of a plain
// scan of the clinic's patients, newest activity first.
#include "demo_fixture.h"
#include "test_database.h"

namespace corvane::test {
namespace {

constexpr int page = 50;

// The answer of the search before it had an index: a scan of the clinic for the query as a plain
// substring, as ids.
std::string scan_ids(const std::filesystem::path& db, const std::string& clinic, const std::string& query) {
  std::string quoted;
  for (const char c : query) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string holds = testing_postgres() ? "strpos" : "instr";
  const std::string ids = testing_postgres() ? "string_agg(id::text, ',')" : "group_concat(id)";
  return db_text(db, "SELECT coalesce(" + ids +
                         ", '') FROM (SELECT p.id FROM patients p JOIN clinics c "
                         "ON c.id = p.clinic_id WHERE c.name = '" +
                         clinic + "' AND ('" + quoted + "' = '' OR " + holds + "(p.name, '" + quoted + "') > 0 OR " +
                         holds + "(p.chart_no, '" + quoted + "') > 0) ORDER BY p.activity_order DESC LIMIT " +
                         std::to_string(page) + ") AS found");
}

std::string search_ids(Api& api, const std::string& query) {
  const auto answer = api.get("/api/patients?q=" + url_encoded(query));
  EXPECT_EQ(answer.status, 200) << query;
  std::string ids;
  for (const auto& patient : answer.body) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(patient.at("id").get<long long>());
  }
  return ids;
}

// Names as clinics write them, with the odd ones a search must not trip over.
std::vector<std::string> names(int count) {
  const std::vector<std::string> surnames = {"陳", "林", "黃", "張", "歐陽", "王"};
  const std::vector<std::string> given = {"美玲", "志明", "淑芬", "娜娜", "小明", "美", "建宏", "玲玲", ""};
  std::vector<std::string> out = {"林_小%明", "王\"阿\"明", "Amy Lin", "amy", "陳 美玲", "100%", "O'Neil"};
  for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
    out.push_back(surnames[static_cast<std::size_t>(i) % surnames.size()] +
                  given[static_cast<std::size_t>(i / 3) % given.size()]);
  }
  return out;
}

const std::vector<std::string> queries = {
    // one character, two, three and more
    "陳", "林", "美", "明", "A", "a", "0", "9", "%", "_", "\"", "'", "陳美", "美玲", "歐陽", "00", "12", "_小", "%明",
    "陳美玲", "歐陽娜娜", "歐陽美玲", "林_小%明", "王\"阿\"明", "Amy", "amy", "AMY", "陳 美", "O'Neil", "100%",
    // chart-number fragments
    "000", "0001", "00012", "000123", "123", "12x",
    // nothing
    "無", "無此人", "陳美玲玲玲", "%%", "__"};

void expect_same_as_scan(Api& api, const std::filesystem::path& db, const std::string& clinic) {
  for (const auto& query : queries) EXPECT_EQ(search_ids(api, query), scan_ids(db, clinic, query)) << query;
  EXPECT_EQ(search_ids(api, ""), scan_ids(db, clinic, ""));
}

TEST_F(DemoService, SearchAnswersAsAScanOfTheClinicDoes) {
  Api other(service.port());
  other.login(invite_doctor(db, "別家中醫診所", "黃醫師"));
  const auto all = names(400);
  std::vector<long long> ours;
  for (std::size_t i = 0; i < all.size(); ++i) {
    ours.push_back(api.create_patient(all[i]));
    if (i % 3 == 0) other.create_patient(all[i]);
  }
  // Seeing a patient moves them to the front; so does seeing them again.
  for (std::size_t i = 0; i < ours.size(); i += 7) api.create_visit(ours[i]);
  for (std::size_t i = 0; i < ours.size(); i += 21) api.create_visit(ours[i]);

  expect_same_as_scan(api, db, "示範中醫診所");
  expect_same_as_scan(other, db, "別家中醫診所");
  EXPECT_EQ(api.get("/api/patients?q=" + url_encoded("陳")).body.size(), std::size_t{page});
}

TEST_F(DemoService, DatabaseFromBeforeTheIndexGetsItFilled) {
  for (const auto& name : names(60)) api.create_patient(name);
  ASSERT_EQ(service.stop(), 0);
  // The schema as it was: no search index; patients written then, some sharing an activity order.
  const std::string before_the_index =
      testing_postgres()
          ? "DROP INDEX patients_by_pieces; DROP FUNCTION patient_pieces_of(text, text); "
            "DROP INDEX patients_by_trigrams; DROP INDEX patients_by_clinic_activity; "
            "CREATE INDEX patients_by_activity ON patients (clinic_id, activity_order DESC) INCLUDE (name, chart_no); "
            "UPDATE schema_version SET version = 2; "
          : "DROP TRIGGER patient_search_add; DROP TRIGGER patient_search_drop_old; "
            "DROP TRIGGER patient_search_add_new; DROP TRIGGER patient_search_drop; "
            "DROP VIEW patient_search_rows; DROP TABLE patient_pieces; DROP TABLE patient_trigrams; "
            "DROP INDEX patients_by_clinic_activity; PRAGMA user_version = 3; ";
  ASSERT_EQ(
      db_exec(db, before_the_index +
                      "INSERT INTO patients (clinic_id, chart_no, name, sex, birth_date, created_at, activity_order) "
                      "SELECT clinic_id, 'M' || chart_no, name || '舊', sex, birth_date, created_at, activity_order "
                      "FROM patients WHERE id % 2 = 0"),
      "");

  ServiceProcess upgraded(db);
  Api doctor(upgraded.port());
  doctor.login(invite_doctor(db, "示範中醫診所", "陳醫師"));
  EXPECT_EQ(db_integer(db,
                       "SELECT count(*) FROM (SELECT 1 FROM patients GROUP BY clinic_id, activity_order "
                       "HAVING count(*) > 1) AS ties"),
            0);
  expect_same_as_scan(doctor, db, "示範中醫診所");
  EXPECT_FALSE(search_ids(doctor, "舊").empty());
  // Rows written after the upgrade are found as well.
  const long long added = doctor.create_patient("升級後新病人");
  EXPECT_EQ(search_ids(doctor, "升級後"), std::to_string(added));
  EXPECT_EQ(search_ids(doctor, "升"), std::to_string(added));
}

// A name typed with a simplified-character input method finds the patient registered in
// traditional characters, and what was typed is still searched as it is.
TEST_F(DemoService, SimplifiedQueryFindsTheTraditionalName) {
  Api clinic(service.port());
  clinic.login(invite_doctor(db, "別家中醫診所", "黃醫師"));
  for (const std::string name : {"陳美玲", "陳麗華", "陈小红", "林志明"}) clinic.create_patient(name);
  const std::string chart = clinic.get("/api/patients?q=" + url_encoded("林志明")).body.at(0).at("chart_no");

  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"陈美玲", {"陳美玲"}},
      {"陈美", {"陳美玲"}},
      {"陈丽华", {"陳麗華"}},
      {"陈麗华", {"陳麗華"}},  // simplified and traditional in one query
      {"陈", {"陈小红", "陳麗華", "陳美玲"}},
      {"陳", {"陳麗華", "陳美玲"}},
      {"陈小红", {"陈小红"}},
      {chart, {"林志明"}},
      {"陈无此人", {}},
  };
  for (const auto& [query, names] : cases) {
    const auto answer = clinic.get("/api/patients?q=" + url_encoded(query));
    ASSERT_EQ(answer.status, 200) << query;
    std::vector<std::string> got;
    for (const auto& patient : answer.body) got.push_back(patient.at("name"));
    EXPECT_EQ(got, names) << query;
  }
}

}  // namespace
}  // namespace corvane::test
