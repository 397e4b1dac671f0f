#pragma once
// One step of the schema's history as plain data (the list is in migrations.cpp).
#include <optional>
#include <string_view>

namespace corvane::store {

class Connection;

// What a step does on one engine: SQL, then work SQL cannot express, then SQL to finish with.
struct EngineWork {
  std::string_view sql;
  void (*fill)(Connection&) = nullptr;
  std::string_view finish = {};
};

// The engines' histories were numbered apart before they shared this list, and each engine stores
// the number of its own steps taken: a step an engine's history lacks (nullopt) is not counted
// there. Shared work runs after each engine's own.
struct Step {
  std::optional<EngineWork> sqlite;
  std::optional<EngineWork> postgres;
  void (*then)(Connection&) = nullptr;
};

}  // namespace corvane::store
