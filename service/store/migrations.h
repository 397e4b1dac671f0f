#pragma once
// The schema's history: one list of numbered steps for both engines, one runner, one version check.
#include <string_view>

#include "store/database.h"

namespace corvane::store {

// The steps a database has taken (0 for a database that is not the service's) and the steps this
// service knows, both counted in its engine's history.
struct SchemaVersion {
  int taken = 0;
  int latest = 0;
};

// Whether the steps taken so far have made the table: work written once for every step (the
// guards, the records' states) passes over a table a later step makes.
bool has_table(Connection& db, std::string_view table);

// Throws for a database written by a newer service.
SchemaVersion schema_version(Connection& db);

// Brings the schema up to the newest this service knows, in one transaction that another process
// migrating the same database waits for.
void migrate(Connection& db);
// Takes the steps up to `steps` only: a database as an older service left it.
void migrate_to(Connection& db, int steps);

}  // namespace corvane::store
