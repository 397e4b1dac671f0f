#include "store/dialect.h"

#include "store/guards.h"
#include "store/sqlite/patient_search.h"
#include "store/sqlite/sqlite.h"

namespace corvane::store {
namespace {

// BEGIN IMMEDIATE already holds every other writer back.
void lock_chain(Connection&, std::string_view, const std::optional<std::string>&) {}

// The text of a subquery to put into a statement: for "audit" it is "(SELECT coalesce(max(id), 0)
// + 1 FROM audit)", which gives 1 on an empty table.
std::string next_chain_id(std::string_view table) {
  return "(SELECT coalesce(max(id), 0) + 1 FROM " + std::string(table) + ")";
}

std::optional<std::string> storage_damage(Connection& db) {
  // The argument 1 stops the check at the first problem found; its text is returned, and "ok"
  // means there is none.
  Statement check(db, "PRAGMA integrity_check(1)");
  check.step();
  std::string result = check.text("integrity_check");
  if (result == "ok") return std::nullopt;
  return result;
}

std::string drop_guard_sql(const Guard& guard) { return "DROP TRIGGER IF EXISTS " + std::string(guard.name); }

// An empty InstalledGuard when no trigger of that name exists on that table; otherwise its stored
// SQL and true.
InstalledGuard installed_guard(Connection& db, const Guard& guard) {
  Statement row(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ? AND tbl_name = ?", guard.name,
                guard.table);
  if (!row.step()) return {};
  return {row.text("sql"), true};
}

// PRAGMA user_version holds the number of steps taken.
int steps_taken(Connection& db) {
  Statement query(db, "PRAGMA user_version");
  query.step();
  return static_cast<int>(query.integer("user_version"));
}

void set_steps_taken(Connection& db, int steps) { db.exec("PRAGMA user_version = " + std::to_string(steps)); }

}  // namespace

const Dialect sqlite_dialect{
    .newest_with_piece = sqlite_newest_with_piece,
    .newest_with_trigrams = sqlite_newest_with_trigrams,
    .begin_snapshot = "BEGIN",
    .lock_read_rows = "",
    .lock_chain = lock_chain,
    .next_chain_id = next_chain_id,
    .table_exists = "SELECT 1 AS present FROM sqlite_master WHERE type = 'table' AND name = ?",
    .storage_damage = storage_damage,
    .guards = sqlite_guards,
    .drop_guard_sql = drop_guard_sql,
    .installed_guard = installed_guard,
    .history = &Step::sqlite,
    // BEGIN IMMEDIATE has taken the write lock: a second migration waits at its own BEGIN.
    .begin_migration = [](Connection&) {},
    .steps_taken = steps_taken,
    .set_steps_taken = set_steps_taken,
};

}  // namespace corvane::store
