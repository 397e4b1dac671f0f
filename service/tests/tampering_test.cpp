// Changes made by direct SQL, behind the service's back and with its guards out of the way, each
// named by "verify": a record or an addendum changed, a chain rewritten, cut short or deleted
// (told by the heads of an earlier verify, which the database alone cannot show), a guard dropped
// or weakened.
#include <fstream>
#include <functional>

#include "demo_fixture.h"
#include "store/chain.h"
#include "store/guards.h"
#include "test_database.h"

namespace corvane::test {
namespace {

using store::Connection;
using store::Statement;

// Runs a change with the guard triggers out of the way and puts them back as they were, as an
// intruder who knows the schema would.
void tamper(const std::filesystem::path& db, const std::function<void(Connection&)>& change) {
  // Opens the existing database directly, outside any service process.
  const auto opened = store::open_database(database_for(db), store::Open::existing);
  Connection& c = *opened;
  store::drop_guards(c);
  change(c);
  // Putting the guards back leaves the triggers as they were, so only the chains and seals can
  // reveal the change.
  store::install_guards(c);
}

// Gives every audit row of clinic 1 the hash its content and the row before it call for.
void rechain_audit(Connection& c) {
  // Rewrites clinic 1's whole chain in id order, each hash built from the previous one, starting
  // at chain_start, and the row's chained columns, whose first is the id used to address the
  // update; the select's scope ends before any UPDATE runs.
  const std::string columns = store::chained_columns(store::audit_chain);
  std::vector<store::SqlValues> rows;
  {
    Statement select(c, "SELECT " + columns + " FROM audit WHERE clinic_id = 1 ORDER BY id");
    while (select.step()) rows.push_back(store::row_values(select, columns));
  }
  std::string previous(store::chain_start);
  for (const auto& row : rows) {
    previous = store::chained_row_hash(store::audit_chain, previous, row);
    Statement(c, "UPDATE audit SET hash = ? WHERE id = ?", previous, *row[0]).run();
  }
}

std::function<void(Connection&)> sql(const std::string& text) {
  return [text](Connection& c) { c.exec(text); };
}

// The first guard trigger on the audit log, as this engine installs it.
std::string audit_guard() {
  // Guard lists differ per engine, so the trigger name comes from the engine under test; empty
  // when none guards audit.
  const auto guards = testing_postgres() ? store::postgres_guards() : store::sqlite_guards();
  for (const auto& guard : guards) {
    if (guard.table == "audit") return std::string(guard.name);
  }
  return "";
}

struct Tampering {
  std::string what;
  std::function<void(const std::filesystem::path&)> apply;
  std::string named;  // what verify's output must name
};

void tampered(const std::string& text, const std::filesystem::path& db) { tamper(db, sql(text)); }

TEST(Tampering, EachIsNamedWithTheHeadsOfAnEarlierRun) {
  // Prefix of verify's message for clinic 1's audit chain, shared by the rewritten, truncated and
  // deleted cases.
  const std::string clinic = "audit chain of clinic 1 (示範中醫診所): ";
  const std::string guard = audit_guard();
  const std::vector<Tampering> cases = {
      {"edit an audit row and recompute the rest of its chain",
       [](const auto& db) {
         tamper(db, [](Connection& c) {
           c.exec("UPDATE audit SET detail = 'v9' WHERE id = 20");
           // Recomputing the chain after the edit keeps every hash consistent, so only the heads
           // saved by the earlier verify reveal the rewrite.
           rechain_audit(c);
         });
       },
       clinic + "rewritten"},
      {"unsign a visit",
       [](const auto& db) {
         // Clearing the signature fields turns visit 1 back into a draft, which verify compares
         // with the state its audit row keeps.
         tampered(
             "UPDATE visits SET status = 'draft', signed_at = NULL, signed_by = NULL, signed_hash = NULL WHERE id = 1",
             db);
       },
       "visits row 1: it no longer matches its state as audit row"},
      {"edit a signed visit's notes",
       [](const auto& db) { tampered("UPDATE visits SET notes = notes || '。' WHERE id = 2", db); },
       "visits row 2: it no longer matches"},
      {"edit a revision",
       [](const auto& db) { tampered("UPDATE revisions SET content = 'x' WHERE visit_id = 3 AND version = 1", db); },
       "visits row 3: it no longer matches"},
      {"edit an addendum", [](const auto& db) { tampered("UPDATE addenda SET reason = '筆誤' WHERE id = 1", db); },
       "addenda row 1 (of visit 1): its text, reason, author or time does not match its seal"},
      {"remove an addendum", [](const auto& db) { tampered("DELETE FROM addenda WHERE id = 1", db); },
       "addenda row 1: audit row"},
      {"edit a patient",
       [](const auto& db) { tampered("UPDATE patients SET birth_date = '1950-01-01' WHERE id = 2", db); },
       "patients row 2: it no longer matches"},
      {"add a patient",
       [](const auto& db) {
         tampered(
             "INSERT INTO patients (id, clinic_id, chart_no, name, sex, birth_date, created_at, activity_order) "
             "VALUES (900, 1, 'X1', '假病人', '女', '', 0, -900)",
             db);
       },
       "patients row 900: no audit row keeps its state"},
      {"delete the newest audit rows",
       [](const auto& db) { tampered("DELETE FROM audit WHERE id > (SELECT max(id) - 3 FROM audit)", db); },
       clinic + "truncated"},
      {"delete a clinic's whole chain", [](const auto& db) { tampered("DELETE FROM audit WHERE clinic_id = 1", db); },
       clinic + "deleted"},
      {"edit an access-log row",
       [](const auto& db) { tampered("UPDATE access_log SET path = '/api/me' WHERE id = 1", db); },
       "access_log row 1: its hash does not follow"},
      {"drop an append-only trigger",
       [guard](const auto& db) {
         // Goes through db_exec rather than tamper, which would reinstall the dropped trigger.
         ASSERT_EQ(db_exec(db, "DROP TRIGGER " + guard + (testing_postgres() ? " ON audit" : "")), "");
       },
       "trigger " + guard + " on audit: it is missing"},
      {"weaken an append-only trigger",
       [guard](const auto& db) {
         // On PostgreSQL the function refuse is replaced by one that lets every change through; on
         // SQLite the trigger is recreated with WHEN 0, so it never fires.
         ASSERT_EQ(
             db_exec(db, testing_postgres() ? "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                              "$$ BEGIN RETURN coalesce(NEW, OLD); END $$"
                                            : "DROP TRIGGER " + guard + "; CREATE TRIGGER " + guard +
                                                  " BEFORE UPDATE ON audit WHEN 0 BEGIN SELECT 1; END"),
             "");
       },
       testing_postgres() ? "function refuse: it differs" : "trigger " + guard + " on audit: it differs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto db = dir.path() / "records.db";
    // Each case gets a fresh database, so one tampering cannot mask or add to another.
    ServiceProcess service(db, {"--demo"}, {{"CORVANE_DEMO_CHUNK_MS", "0"}});
    Api api(service.port());
    api.login(service.demo_code());
    // A search writes an access-log row, which the access-log case then edits.
    ASSERT_EQ(api.get("/api/patients?q=").status, 200);
    // The addendum cases address this addendum on visit 1 as addenda row 1.
    ASSERT_EQ(api.post("/api/visits/1/addenda", {{"text", "舌淡紅"}, {"reason", "漏記舌診"}}).status, 200);

    const auto earlier = run_service_command({"verify", "--db", db.string()});
    ASSERT_EQ(earlier.exit_code, 0) << earlier.out << earlier.err;
    // The untouched database must verify and print clinic 1's audit head; its whole output is
    // saved as the heads file.
    ASSERT_NE(earlier.out.find("\nhead audit clinic 1 rows "), std::string::npos) << earlier.out;
    const auto heads = dir.path() / "heads.txt";
    std::ofstream(heads) << earlier.out;
    // Rows written since extend the heads.
    api.create_visit(api.create_patient("新病人"));
    // Rows added after the saved heads only extend the chains, so verifying against them still
    // passes.
    const auto extended = run_service_command({"verify", "--db", db.string(), "--heads", heads.string()});
    ASSERT_EQ(extended.exit_code, 0) << extended.out << extended.err;

    c.apply(db);
    const auto run = run_service_command({"verify", "--db", db.string(), "--heads", heads.string()});
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    // Each tampering must fail verify with exit 1 and a line naming it after "broken: ".
    EXPECT_NE(run.out.find("broken: " + c.named), std::string::npos) << run.out << run.err;
  }
}

}  // namespace
}  // namespace corvane::test
