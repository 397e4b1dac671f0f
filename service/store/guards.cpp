#include "store/guards.h"

namespace corvane::service {
namespace {

std::span<const Guard> guards_of(Engine engine) {
  return engine == Engine::postgres ? postgres_guards() : sqlite_guards();
}

std::string kind(const Guard& guard) { return guard.table.empty() ? "function " : "trigger "; }

// What the engine holds for a guard: its definition as the engine prints it, and whether it is
// switched on; an empty definition when there is none.
struct Installed {
  std::string definition;
  bool enabled = false;
};

Installed installed(Connection& db, const Guard& guard) {
  Installed found;
  if (db.engine() == Engine::sqlite) {
    Statement row(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ? AND tbl_name = ?", guard.name,
                  guard.table);
    if (row.step()) found = {row.text("sql"), true};
    return found;
  }
  if (guard.table.empty()) {
    Statement row(db, "SELECT pg_get_functiondef(p.oid) AS definition FROM pg_proc p "
                      "WHERE p.oid = to_regprocedure('public.' || ? || '()')",
                  guard.name);
    if (row.step()) found = {row.text("definition"), true};
    return found;
  }
  // "O": fires in normal sessions; ALTER TABLE ... DISABLE TRIGGER turns it to "D".
  Statement row(db, "SELECT pg_get_triggerdef(t.oid) AS definition, t.tgenabled IN ('O', 'A') AS enabled "
                    "FROM pg_trigger t WHERE t.tgname = ? AND t.tgrelid = to_regclass('public.' || ?) "
                    "AND NOT t.tgisinternal",
                guard.name, guard.table);
  if (row.step()) found = {row.text("definition"), row.text("enabled") == "t" || row.text("enabled") == "1"};
  return found;
}

}  // namespace

std::size_t guard_count(Engine engine) { return guards_of(engine).size(); }

void install_guards(Connection& db) {
  for (const Guard& guard : guards_of(db.engine())) {
    const std::string name(guard.name);
    if (!guard.table.empty()) {
      db.exec("DROP TRIGGER IF EXISTS " + name + (db.engine() == Engine::postgres ? " ON " + std::string(guard.table) : ""));
    }
    db.exec(std::string(guard.sql));
  }
}

std::vector<std::string> guard_problems(Connection& db) {
  std::vector<std::string> problems;
  for (const Guard& guard : guards_of(db.engine())) {
    const Installed found = installed(db, guard);
    const std::string what = kind(guard) + std::string(guard.name) +
                             (guard.table.empty() ? "" : " on " + std::string(guard.table));
    if (found.definition.empty()) problems.push_back(what + ": it is missing, so the table can be changed unseen");
    else if (found.definition != guard.sql) problems.push_back(what + ": it differs from the one the schema installs");
    else if (!found.enabled) problems.push_back(what + ": it is switched off");
  }
  return problems;
}

}  // namespace corvane::service
