#pragma once
#include "store/database.h"

namespace corvane::service {

// Brings the database up to the newest schema, one numbered step at a time; PRAGMA user_version
// holds the number of steps applied. Refuses a database written by a newer service.
void migrate(Connection& connection);

// The number of steps applied to a database, and the number this service knows.
int user_version(Connection& connection);
int latest_schema_version();

}  // namespace corvane::service
