#pragma once
// What differs between the storage engines, as plain data and free functions each engine fills in
// (sqlite/dialect.cpp, postgres/dialect.cpp). The store reads it from the connection and never asks
// which engine it has.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/migration_step.h"

namespace corvane::store {

struct Guard;
struct InstalledGuard;

struct Dialect {
  // The patient search: the activity orders, newest first, of the patients of clinic ?1 whose name
  // or chart number holds ?2, case as typed, "%" and "_" plain characters; for a query of one or
  // two characters, and for a longer one. ?2 is the query's only parameter besides the clinic,
  // so another parameter may stand in its place.
  std::string_view newest_with_piece;
  std::string_view newest_with_trigrams;

  // Starts a read transaction that sees one state of the database while writers go on.
  std::string_view begin_snapshot;
  // What ends a SELECT inside a write transaction so the rows it reads stay as read until the
  // transaction ends: empty where the write lock already holds back every other writer.
  std::string_view lock_read_rows;
  // Inside a write transaction: holds back every other writer to the same clinic's chain of
  // `table` until this transaction ends; the statements after it see what those writers wrote.
  void (*lock_chain)(Connection& db, std::string_view table, const std::optional<std::string>& clinic_id);
  // The id the next row of `table` takes, as an SQL expression to read under the chain's lock.
  std::string (*next_chain_id)(std::string_view table);
  // A row when the table ?1 exists.
  std::string_view table_exists;
  // The engine's own check of the storage under the tables: what is damaged, or nothing.
  std::optional<std::string> (*storage_damage)(Connection& db);

  // The guards as this engine installs them and prints them back.
  std::span<const Guard> (*guards)();
  std::string (*drop_guard_sql)(const Guard& guard);
  InstalledGuard (*installed_guard)(Connection& db, const Guard& guard);

  // This engine's steps of the schema's history, and where it keeps the number taken (0 for a
  // database that is not the service's). Beginning a migration comes first in its transaction: it
  // takes the lock another process migrating the same database waits at, and makes a place for the
  // number where the engine needs one.
  const std::optional<EngineWork> Step::*history;
  void (*begin_migration)(Connection& db);
  int (*steps_taken)(Connection& db);
  void (*set_steps_taken)(Connection& db, int steps);
};

}  // namespace corvane::store
