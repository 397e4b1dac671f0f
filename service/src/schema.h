#pragma once
#include "sqlite.h"

namespace corvane::service {

// Brings the database up to the newest schema, one numbered step at a time; PRAGMA user_version
// holds the number of steps applied. Refuses a database written by a newer service.
void migrate(Connection& connection);

}  // namespace corvane::service
