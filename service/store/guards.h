#pragma once
// The triggers that keep the record's history append-only and a signed visit locked, with the
// functions they call, as each engine installs them. The text installed is the text verify
// compares the installed definitions with, so it is written as the engine reports it back.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace corvane::store {

struct Guard {
  std::string_view name;
  std::string_view table;  // empty for a function a trigger calls
  std::string sql;
};

// What the engine holds for a guard: its definition as the engine prints it, and whether it is
// switched on; an empty definition when there is none.
struct InstalledGuard {
  std::string definition;
  bool enabled = false;
};

std::span<const Guard> sqlite_guards();
std::span<const Guard> postgres_guards();

// The guards of the connection's engine.
std::span<const Guard> guards_of(const Connection& db);

// Drops the guard triggers and installs every guard again from the engine's list; inside a
// migration step.
void install_guards(Connection& db);
// Drops the guard triggers (the functions they call stay).
void drop_guards(Connection& db);

// One line per guard that is missing, changed or switched off, naming it.
std::vector<std::string> guard_problems(Connection& db);

}  // namespace corvane::store
