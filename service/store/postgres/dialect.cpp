#include "store/dialect.h"

#include <stdexcept>

#include "store/guards.h"
#include "store/postgres/patient_search.h"
#include "store/postgres/postgres.h"

namespace corvane::store {
namespace {

// Rows of no clinic form a chain of their own, under key 0. The lock goes with the statement after
// it, which runs once the lock is held and so reads the chain as the writer before left it.
void lock_chain(Connection& db, std::string_view table, const std::optional<std::string>& clinic_id) {
  if (!db.in_transaction()) throw std::logic_error("a chain is locked only inside a transaction");
  Statement(db, "SELECT pg_advisory_xact_lock(hashtext(?1), coalesce(?2::bigint, 0)::integer)", table, clinic_id)
      .defer();
}

// Taken under the lock, so a clinic's chain runs in id order.
std::string next_chain_id(std::string_view table) {
  return "nextval(pg_get_serial_sequence('" + std::string(table) + "', 'id'))";
}

// PostgreSQL checks its pages as it reads them.
std::optional<std::string> storage_damage(Connection&) { return std::nullopt; }

std::string drop_guard_sql(const Guard& guard) {
  return "DROP TRIGGER IF EXISTS " + std::string(guard.name) + " ON " + std::string(guard.table);
}

InstalledGuard installed_guard(Connection& db, const Guard& guard) {
  if (guard.table.empty()) {
    Statement row(db,
                  "SELECT pg_get_functiondef(p.oid) AS definition FROM pg_proc p "
                  "WHERE p.oid = to_regprocedure('public.' || ? || '()')",
                  guard.name);
    if (!row.step()) return {};
    return {row.text("definition"), true};
  }
  // "O": fires in normal sessions; ALTER TABLE ... DISABLE TRIGGER turns it to "D".
  Statement row(db,
                "SELECT pg_get_triggerdef(t.oid) AS definition, t.tgenabled IN ('O', 'A') AS enabled "
                "FROM pg_trigger t WHERE t.tgname = ? AND t.tgrelid = to_regclass('public.' || ?) "
                "AND NOT t.tgisinternal",
                guard.name, guard.table);
  if (!row.step()) return {};
  return {row.text("definition"), row.text("enabled") == "t" || row.text("enabled") == "1"};
}

// Every service process runs the migration at start; this lock lets one at a time look and apply.
// Another process's migration may take longer than a request's lock wait (building an index over
// every patient): a process starting beside it waits it out instead of failing to start.
void begin_migration(Connection& db) {
  db.exec("SET LOCAL lock_timeout = 0");
  Statement(db, "SELECT pg_advisory_xact_lock(hashtext('corvane schema'))").run();
  db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
}

// The schema_version table holds the number of steps taken.
int steps_taken(Connection& db) {
  Statement version(db,
                    "SELECT CASE WHEN to_regclass('schema_version') IS NULL THEN 0 "
                    "ELSE (SELECT coalesce(max(version), 0) FROM schema_version) END AS version");
  version.step();
  return static_cast<int>(version.integer("version"));
}

void set_steps_taken(Connection& db, int steps) {
  db.exec("DELETE FROM schema_version");
  Statement(db, "INSERT INTO schema_version (version) VALUES (?)", steps).run();
}

}  // namespace

const Dialect postgres_dialect{
    .newest_with_piece = postgres_newest_with_piece,
    .newest_with_trigrams = postgres_newest_with_trigrams,
    .begin_snapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
    // Not FOR UPDATE: that would also hold back the key-share locks that inserting a row which
    // refers to this one takes, and another writer may be holding a chain lock while it waits on one.
    .lock_read_rows = " FOR NO KEY UPDATE",
    .lock_chain = lock_chain,
    .next_chain_id = next_chain_id,
    .table_exists = "SELECT 1 AS present WHERE to_regclass('public.' || ?) IS NOT NULL",
    .storage_damage = storage_damage,
    .guards = postgres_guards,
    .drop_guard_sql = drop_guard_sql,
    .installed_guard = installed_guard,
    .history = &Step::postgres,
    .begin_migration = begin_migration,
    .steps_taken = steps_taken,
    .set_steps_taken = set_steps_taken,
};

}  // namespace corvane::store
