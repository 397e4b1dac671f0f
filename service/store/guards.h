#pragma once
// The triggers that keep the record's history append-only and a signed visit locked, with the
// functions they call, as each engine installs them. The text installed is the text verify
// compares the installed definitions with, so it is written as the engine reports it back.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace corvane::service {

struct Guard {
  std::string_view name;
  std::string_view table;  // empty for a function a trigger calls
  std::string_view sql;
};

std::span<const Guard> sqlite_guards();
std::span<const Guard> postgres_guards();

// Drops the guards and installs them again from the lists above; inside a migration step.
void install_guards(Connection& db);

// One line per guard that is missing, changed or switched off, naming it.
std::vector<std::string> guard_problems(Connection& db);
std::size_t guard_count(Engine engine);

}  // namespace corvane::service
