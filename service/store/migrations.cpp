#include "store/migrations.h"

#include <array>
#include <stdexcept>
#include <string>

#include "store/dialect.h"
#include "store/guards.h"
#include "store/postgres/schema_steps.h"
#include "store/record_state.h"
#include "store/sqlite/schema_steps.h"

namespace corvane::store {
namespace {

// Keeps the state of every record row in the audit log from now on, and installs the guards from
// the one list verify checks them against.
void record_states_and_guards(Connection& db) {
  record_baseline_states(db, support::now_seconds());
  install_guards(db);
}

// Steps are only ever appended, and a step both engines take is written once. The comments give
// each step's number in each engine's history.
// The doctor's unsigned drafts, asked for at every sign-in and after every draft and signature:
// a partial index keeps that a short walk however many signed visits the clinic has.
constexpr std::string_view unsigned_drafts_index =
    "CREATE INDEX IF NOT EXISTS visits_unsigned_by_doctor ON visits (doctor_id, created_at, id) "
    "WHERE status = 'draft';";

constexpr std::array<Step, 10> steps = {{
    // SQLite 1, PostgreSQL 1: the tables (on PostgreSQL, already with what SQLite's 2 and 3 add).
    {EngineWork{sqlite_accounts_and_records}, EngineWork{postgres_accounts_and_records}},
    // SQLite 2, 3.
    {EngineWork{sqlite_names_in_activity_index}, std::nullopt},
    {EngineWork{sqlite_chains, chain_existing_rows, sqlite_chains_finish}, std::nullopt},
    // PostgreSQL 2: it counted failed sign-ins before it had the search index, SQLite after.
    {std::nullopt, EngineWork{postgres_sign_in_failures}},
    // SQLite 4, PostgreSQL 3.
    {EngineWork{sqlite_patient_search}, EngineWork{postgres_patient_search}},
    // SQLite 5.
    {EngineWork{sqlite_sign_in_failures}, std::nullopt},
    // SQLite 6, PostgreSQL 4: an audit row about a record keeps the record's state as it left it;
    // running it again changes nothing.
    {EngineWork{"", add_record_state_column}, EngineWork{postgres_record_state}, record_states_and_guards},
    // SQLite 7, PostgreSQL 5.
    {EngineWork{sqlite_sign_in_attempts}, EngineWork{postgres_sign_in_attempts}},
    // SQLite 8, PostgreSQL 6: addenda, with their guards; the guard that closes a signed visit's
    // history lets an addendum's audit row in.
    {EngineWork{sqlite_addenda}, EngineWork{postgres_addenda}, install_guards},
    // SQLite 9, PostgreSQL 7.
    {EngineWork{unsigned_drafts_index}, EngineWork{unsigned_drafts_index}},
}};

int latest_of(const Dialect& dialect) {
  int count = 0;
  for (const Step& step : steps) count += (step.*dialect.history).has_value();
  return count;
}

}  // namespace

bool has_table(Connection& db, std::string_view table) {
  Statement present(db, std::string(db.dialect().table_exists), table);
  return present.step();
}

SchemaVersion schema_version(Connection& db) {
  const SchemaVersion version{db.dialect().steps_taken(db), latest_of(db.dialect())};
  if (version.taken > version.latest) {
    throw std::runtime_error("the database was written by a newer version of corvane-service (schema " +
                             std::to_string(version.taken) + ")");
  }
  return version;
}

void migrate(Connection& db) { migrate_to(db, latest_of(db.dialect())); }

void migrate_to(Connection& db, int target) {
  const Dialect& dialect = db.dialect();
  Transaction transaction(db);
  dialect.begin_migration(db);
  const int taken = schema_version(db).taken;
  int number = 0;
  int reached = taken;
  for (const Step& step : steps) {
    const std::optional<EngineWork>& work = step.*dialect.history;
    if (!work) continue;
    ++number;
    if (number <= taken) continue;
    if (number > target) break;
    if (!work->sql.empty()) db.exec(std::string(work->sql));
    if (work->fill) work->fill(db);
    if (!work->finish.empty()) db.exec(std::string(work->finish));
    if (step.then) step.then(db);
    reached = number;
  }
  if (reached > taken) dialect.set_steps_taken(db, reached);
  transaction.commit();
}

}  // namespace corvane::store
