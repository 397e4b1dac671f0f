// Records that prove they were not changed: the trace of a registration, a signed visit's closed
// history, the hash chains and seals that "verify" checks, and "backup" under write load.
#include <atomic>
#include <thread>

#include "demo_fixture.h"

namespace corvane::test {
namespace {

std::string id_text(long long id) { return std::to_string(id); }

TEST_F(DemoService, RegisteringAPatientRecordsWhoAndLeavesAuditAndAccessRows) {
  const long long id = api.create_patient("新病人");
  // The demo doctor's id, kept as text to splice into SQL. The new patient's created_by must match
  // it.
  const std::string doctor = id_text(db_integer(db, "SELECT id FROM doctors WHERE name = '林志明'"));
  EXPECT_EQ(db_integer(db, "SELECT created_by FROM patients WHERE id = " + id_text(id)), std::stoll(doctor));
  EXPECT_GT(db_integer(db, "SELECT created_at FROM patients WHERE id = " + id_text(id)), 0);
  // The chart number is the audit row's detail, so the count below matches only this
  // registration's row.
  const std::string chart_no = db_text(db, "SELECT chart_no FROM patients WHERE id = " + id_text(id));
  EXPECT_EQ(db_integer(db,
                       "SELECT count(*) FROM audit WHERE action = 'create_patient' AND visit_id IS NULL AND "
                       "doctor_id = " +
                           doctor + " AND detail = '" + chart_no + "'"),
            1);
  EXPECT_EQ(db_integer(db,
                       "SELECT count(*) FROM access_log WHERE what = 'patient_create' AND method = 'POST' AND "
                       "path = '/api/patients' AND status = 200 AND doctor_id = " +
                           doctor),
            1);
  // A refused registration leaves no audit row.
  const long long registrations = db_integer(db, "SELECT count(*) FROM audit WHERE action = 'create_patient'");
  // An empty name is refused with 400, and the number of create_patient audit rows stays as it
  // was.
  EXPECT_EQ(api.post("/api/patients", {{"name", ""}, {"sex", "女"}}).status, 400);
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM audit WHERE action = 'create_patient'"), registrations);
}

TEST_F(DemoService, ASignedVisitTakesNoNewRevisionAndNoAuditRowButACopyOrAGapCheck) {
  const long long id = new_visit();
  generate(api, id, "頭痛三天，惡寒，舌淡紅苔薄白，脈浮緊。");
  ASSERT_EQ(api.post(visit_path(id, "/sign")).status, 200);
  const auto before = api.get(visit_path(id, "/history")).body;
  const std::string v = id_text(id);
  // doctor and signed_at are read so the forged rows look like real ones, e.g. a 'sign' audit row
  // at the real signing time.
  const std::string doctor = id_text(db_integer(db, "SELECT doctor_id FROM visits WHERE id = " + v));
  const std::string signed_at = id_text(db_integer(db, "SELECT signed_at FROM visits WHERE id = " + v));
  // Three direct inserts for the signed visit: a new revision, an edit audit row and a second sign
  // row. Each must be refused by the database itself, so db_exec returns a non-empty error.
  for (const std::string& forged : {
           "INSERT INTO revisions (visit_id, version, author, doctor_id, created_at, content) VALUES (" + v +
               ", 9, "
               "'doctor', " +
               doctor + ", 1, 'forged')",
           "INSERT INTO audit (at, doctor_id, visit_id, action, detail) VALUES (1, " + doctor + ", " + v +
               ", 'doctor_edit', 'v9')",
           "INSERT INTO audit (at, doctor_id, visit_id, action, detail) VALUES (" + signed_at + ", " + doctor + ", " +
               v + ", 'sign', '')",
       }) {
    EXPECT_NE(db_exec(db, forged), "") << forged;
  }
  EXPECT_EQ(api.get(visit_path(id, "/history")).body, before);
  // Copying and checking a signed visit are still allowed, and each adds one audit row, which
  // makes the +2 below.
  EXPECT_EQ(api.post(visit_path(id, "/copied")).status, 204);
  EXPECT_EQ(api.post(visit_path(id, "/check")).status, 200);
  EXPECT_EQ(api.get(visit_path(id, "/history")).body.at("audit").size(), before.at("audit").size() + 2);
}

// One way of altering a copied database: the SQL that does it and the row verify must report
// first.
struct Tampering {
  std::string what;
  std::string sql;
  std::string names;  // the table and row verify must name
};

TEST_F(DemoService, RequestsCarryingNulOrStrayBytesAreLoggedAsHashedOnEveryEngine) {
  // PostgreSQL cuts text at a NUL and refuses malformed UTF-8: the logged text must be what the
  // chain's hash covers, and a refusal must not lose its row.
  const long long refused_before = db_integer(db, "SELECT count(*) FROM access_log WHERE status >= 400");
  Api anonymous(service.port());
  // A percent-encoded NUL and several byte sequences that are not valid UTF-8, sent without
  // logging in.
  const std::vector<std::string> paths = {"/api/x%00y", "/api/x%FFy", "/api/%E7%8E", "/api/\xE7\x8E%C0%AF"};
  for (const auto& path : paths) {
    const auto answer = anonymous.get(path);
    // Each must be refused as a client error (4xx), never answered as a server failure.
    EXPECT_GE(answer.status, 400) << path;
    EXPECT_LT(answer.status, 500) << path << " " << answer.raw;
  }
  EXPECT_EQ(api.get("/api/patients?q=%FF").status, 400);
  // Every refusal kept its access_log row: one per path plus the bad query, i.e. refused_before +
  // 4 + 1.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM access_log WHERE status >= 400"),
            refused_before + static_cast<long long>(paths.size()) + 1);
  // verify passing shows each logged text is what its row's hash was computed over.
  const auto verified = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
}

TEST_F(DemoService, VerifyNamesTheFirstRowThatNoLongerFollowsItsChainOrSeal) {
  // Four searches and one registration give access_log the 5 rows that verify reports below.
  for (const std::string q : {"", "王", "陳", "000"}) ASSERT_EQ(api.get("/api/patients?q=" + q).status, 200);
  api.create_patient("新病人");
  const auto pristine = dir.path() / "pristine.db";
  // The backup is taken once. Each case below alters a fresh copy of it, so the cases cannot
  // affect one another.
  ASSERT_EQ(run_service_command({"backup", "--db", db.string(), "--to", pristine.string()}).exit_code, 0);
  const auto clean = run_service_command({"verify", "--db", pristine.string()});
  EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  // rfind(..., 0) == 0 tests for a prefix: the output must begin with "ok: ".
  EXPECT_EQ(clean.out.rfind("ok: ", 0), 0u) << clean.out;
  EXPECT_NE(clean.out.find("access_log 5 rows in 1 chains"), std::string::npos) << clean.out;

  // Dropping these triggers lets the SQL change rows they would otherwise refuse, so only verify's
  // chain and seal checks can catch it.
  const std::string audit_editable = "DROP TRIGGER audit_no_update; DROP TRIGGER audit_no_delete; ";
  const std::string access_editable = "DROP TRIGGER access_log_no_update; DROP TRIGGER access_log_no_delete; ";
  const std::string visits_editable = "DROP TRIGGER signed_visits_are_locked; ";
  // Each expected name is the first row that no longer fits. Deleting audit row 5 is named at row
  // 6, the row after the gap; moving row 2 to the end is named at row 3.
  const std::vector<Tampering> cases = {
      {"edit an audit row", audit_editable + "UPDATE audit SET detail = 'v9' WHERE id = 4", "audit row 4"},
      {"edit an audit row's time", audit_editable + "UPDATE audit SET at = at - 60 WHERE id = 7", "audit row 7"},
      {"delete an audit row", audit_editable + "DELETE FROM audit WHERE id = 5", "audit row 6"},
      {"swap two audit rows",
       audit_editable + "UPDATE audit SET id = -1 WHERE id = 8; UPDATE audit SET id = 8 WHERE id = 9; "
                        "UPDATE audit SET id = 9 WHERE id = -1",
       "audit row 8"},
      {"move an audit row to the end", audit_editable + "UPDATE audit SET id = 1000 WHERE id = 2", "audit row 3"},
      {"append an unchained audit row",
       "INSERT INTO audit (id, at, doctor_id, visit_id, action, detail, clinic_id) VALUES (2000, 1, 1, 1, 'copy', '', "
       "1)",
       "audit row 2000"},
      {"edit an access row", access_editable + "UPDATE access_log SET path = '/api/me' WHERE id = 2",
       "access_log row 2"},
      {"delete an access row", access_editable + "DELETE FROM access_log WHERE id = 3", "access_log row 4"},
      {"swap two access rows",
       access_editable + "UPDATE access_log SET id = -1 WHERE id = 1; UPDATE access_log SET id = 1 "
                         "WHERE id = 2; UPDATE access_log SET id = 2 WHERE id = -1",
       "access_log row 1"},
      {"move an access row to another clinic's chain",
       access_editable + "UPDATE access_log SET clinic_id = NULL WHERE id = 5", "access_log row 5"},
      {"edit a signed text", visits_editable + "UPDATE visits SET draft = draft || '。' WHERE id = 2", "visits row 2"},
      {"swap two signed texts",
       visits_editable + "UPDATE visits SET draft = (SELECT draft FROM visits WHERE id = 4) "
                         "WHERE id = 3",
       "visits row 3"},
      {"move a signed visit to another patient",
       visits_editable + "UPDATE visits SET patient_id = patient_id + 1 WHERE id = 1", "visits row 1"},
      {"unsign a visit", visits_editable + "UPDATE visits SET status = 'draft' WHERE id = 5", "visits row 5"},
  };
  for (const auto& c : cases) {
    const auto copy = dir.path() / "tampered.db";
    // Removes the last case's copy first, since copy_file fails by default when the target exists.
    std::filesystem::remove(copy);
    std::filesystem::copy_file(pristine, copy);
    // The change must apply cleanly; a failed statement would leave the case testing nothing.
    ASSERT_EQ(db_exec(copy, c.sql), "") << c.what;
    const auto run = run_service_command({"verify", "--db", copy.string()});
    EXPECT_EQ(run.exit_code, 1) << c.what;
    // Besides exit code 1, the output must begin with "broken: <table> row <id>:".
    EXPECT_EQ(run.out.rfind("broken: " + c.names + ":", 0), 0u) << c.what << ": " << run.out << run.err;
  }
}

TEST(Verify, ChainsTheRowsOfAnUpgradedDatabaseAndRefusesItUntilUpgraded) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  {
    // Kept in its own scope so the service stops and lets go of the file before the SQL below
    // rewrites it.
    ServiceProcess service(db, {"--demo"});
    Api api(service.port());
    api.login(service.demo_code());
    api.create_patient("新病人");
    ASSERT_EQ(api.get("/api/patients?q=").status, 200);
  }
  // Counted before the schema is rolled back, for the total checked after the upgrade.
  const long long audit_rows = db_integer(db, "SELECT count(*) FROM audit");
  // The database as the schema before chains left it: no hashes, seals, creators or search index.
  ASSERT_EQ(db_exec(db,
                    "DROP TRIGGER patient_search_add; DROP TRIGGER patient_search_drop_old; "
                    "DROP TRIGGER patient_search_add_new; DROP TRIGGER patient_search_drop; "
                    "DROP VIEW patient_search_rows; DROP TABLE patient_pieces; DROP TABLE patient_trigrams; "
                    "DROP INDEX patients_by_clinic_activity; "
                    "DROP INDEX audit_chain; DROP INDEX access_log_chain; DROP TRIGGER signed_visits_take_no_revision; "
                    "DROP TRIGGER signed_visits_take_no_history; ALTER TABLE audit DROP COLUMN hash; "
                    "ALTER TABLE audit DROP COLUMN clinic_id; ALTER TABLE access_log DROP COLUMN hash; "
                    "ALTER TABLE access_log DROP COLUMN clinic_id; ALTER TABLE visits DROP COLUMN signed_hash; "
                    "ALTER TABLE patients DROP COLUMN created_by; ALTER TABLE audit DROP COLUMN record_state; "
                    "PRAGMA user_version = 2"),
            "");
  // The rolled-back database is refused, and its schema version is named on stderr.
  const auto old = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(old.exit_code, 1);
  EXPECT_NE(old.err.find("schema 2"), std::string::npos) << old.err;

  { ServiceProcess upgraded(db); }
  // Starting the service once and letting it stop upgraded the database in place.
  const auto run = run_service_command({"verify", "--db", db.string()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  // The upgrade keeps each patient's and visit's state as it found it, one audit row each.
  const long long records = db_integer(db, "SELECT (SELECT count(*) FROM patients) + (SELECT count(*) FROM visits)");
  // The upgrade adds one state row per patient and per visit. For example, 3 audit rows, 2
  // patients and 1 visit give "audit 6 rows in 1 chains".
  EXPECT_NE(run.out.find("audit " + std::to_string(audit_rows + records) + " rows in 1 chains"), std::string::npos)
      << run.out;
  // After the upgrade the audit table refuses updates again.
  EXPECT_NE(db_exec(db, "UPDATE audit SET detail = 'x'"), "");
  // Every signed visit got its seal during the upgrade.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM visits WHERE status = 'signed' AND signed_hash IS NULL"), 0);

  const auto missing = run_service_command({"verify", "--db", (dir.path() / "none.db").string()});
  EXPECT_EQ(missing.exit_code, 1);
  // verify on a missing path fails without creating the file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.db"));
}

// Registers patients and opens, saves and signs visits until told to stop; returns how many.
int write_until(Api& api, const std::atomic<bool>& stop, int at_least) {
  int written = 0;
  // Runs until at least at_least rounds are done and stop is set, so each writer reaches its
  // minimum even if the backup finishes first.
  while (written < at_least || !stop) {
    const long long patient = api.create_patient("寫入" + std::to_string(written));
    const long long visit = api.create_visit(patient).at("id").get<long long>();
    const std::string path = "/api/visits/" + std::to_string(visit);
    // A failed save or sign ends the loop early. That leaves written below at_least, which the
    // EXPECT_GE checks in the test catch.
    if (api.put(path, {{"draft", "【主訴】頭痛"}}).status != 200 || api.post(path + "/sign").status != 200) break;
    api.get("/api/patients?q=寫入");
    ++written;
  }
  return written;
}

TEST(Backup, CopiesAConsistentDatabaseWhileTwoServicesWriteToIt) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  ServiceProcess first(db, {"--demo"});
  // A second service on the same database file, without --demo, so it writes through the same
  // tables as the first.
  ServiceProcess second(db);
  // Bulk that makes the copy take many steps while the writers go on (in a table of its own, as
  // records written outside the service would not verify).
  ASSERT_EQ(
      db_exec(db,
              "CREATE TABLE bulk AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
              "SELECT i, hex(randomblob(100)) AS filler FROM n"),
      "");
  Api one(first.port());
  Api two(second.port());
  one.login(first.demo_code());
  // The second service is used with the token from the first service's login.
  two.token = one.token;

  std::atomic<bool> stop = false;
  int written_one = 0;
  int written_two = 0;
  // Both writers start before the backup, and stop is set only after it returns, so the copy is
  // taken under writes from both services.
  std::thread writer_one([&] { written_one = write_until(one, stop, 5); });
  std::thread writer_two([&] { written_two = write_until(two, stop, 5); });
  const auto copy = dir.path() / "backup.db";
  const auto backup = run_service_command({"backup", "--db", db.string(), "--to", copy.string()});
  stop = true;
  writer_one.join();
  writer_two.join();
  ASSERT_EQ(backup.exit_code, 0) << backup.err;
  EXPECT_GE(written_one, 5);
  EXPECT_GE(written_two, 5);

  for (const auto& file : {copy, db}) {
    const auto run = run_service_command({"verify", "--db", file.string()});
    EXPECT_EQ(run.exit_code, 0) << file << ": " << run.out << run.err;
  }
  // The 6 are signed visits the writers did not make; every round each writer finished adds one
  // more.
  EXPECT_EQ(db_integer(db, "SELECT count(*) FROM visits WHERE status = 'signed'"), 6 + written_one + written_two);
  // The copy holds the whole bulk table, at least its 20000 rows.
  EXPECT_GE(db_integer(copy, "SELECT count(*) FROM bulk"), 20000);

  // A second backup to an existing path fails instead of overwriting it.
  const auto again = run_service_command({"backup", "--db", db.string(), "--to", copy.string()});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
}

TEST(Backup, TheOperatorsCommandsCreateFilesForTheirUserAlone) {
  TempDir dir;
  const auto db = dir.path() / "records.db";
  const auto copy = dir.path() / "backup.db";
  // Inviting a doctor sets up the database file without any service running.
  invite_doctor(db, "安和中醫診所", "陳醫師");
  const auto backup = run_service_command({"backup", "--db", db.string(), "--to", copy.string()});
  ASSERT_EQ(backup.exit_code, 0) << backup.err;
  for (const auto& file : {db, copy}) {
    const auto run = run_service_command({"verify", "--db", file.string()});
    EXPECT_EQ(run.exit_code, 0) << file << ": " << run.out << run.err;
  }
  int files = 0;
  // Every file in the directory, including any made beside the two databases, must be readable and
  // writable by its owner alone.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << entry.path();
  }
  EXPECT_GE(files, 2);
}

}  // namespace
}  // namespace corvane::test
