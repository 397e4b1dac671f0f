/*
 * Installs, drops and checks the guards of whichever engine the connection's dialect names, so
 * nothing here asks which engine it has. A guard with an empty table is a function; the rest are
 * triggers on that table. Install, drop and check all walk the same list, so what is installed is
 * what is checked.
 */
#include "store/guards.h"

#include "store/dialect.h"
#include "store/migrations.h"

namespace corvane::store {
namespace {

std::string kind(const Guard& guard) { return guard.table.empty() ? "function " : "trigger "; }

// A trigger waits for the step that makes its table; a function needs none.
bool has_place(Connection& db, const Guard& guard) { return guard.table.empty() || has_table(db, guard.table); }

}  // namespace

std::span<const Guard> guards_of(const Connection& db) { return db.dialect().guards(); }

void drop_guards(Connection& db) {
  for (const Guard& guard : guards_of(db)) {
    if (!guard.table.empty() && has_place(db, guard)) db.exec(db.dialect().drop_guard_sql(guard));
  }
}

void install_guards(Connection& db) {
  // Dropping first means each trigger's CREATE meets no trigger of the same name, while functions
  // are replaced by their own SQL.
  drop_guards(db);
  for (const Guard& guard : guards_of(db)) {
    if (has_place(db, guard)) db.exec(guard.sql);
  }
}

std::vector<std::string> guard_problems(Connection& db) {
  std::vector<std::string> problems;
  for (const Guard& guard : guards_of(db)) {
    const InstalledGuard found = db.dialect().installed_guard(db, guard);
    const std::string what =
        kind(guard) + std::string(guard.name) + (guard.table.empty() ? "" : " on " + std::string(guard.table));
    // The checks run in this order, so each guard yields at most one line: missing, then differing
    // text, then switched off.
    if (found.definition.empty()) problems.push_back(what + ": it is missing, so the table can be changed unseen");
    else if (found.definition != guard.sql) problems.push_back(what + ": it differs from the one the schema installs");
    else if (!found.enabled) problems.push_back(what + ": it is switched off");
  }
  return problems;
}

}  // namespace corvane::store
