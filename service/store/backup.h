#pragma once
// A copy of a SQLite database file, made while the service writes on.
#include <filesystem>
#include <string>

namespace corvane::store {

// Copies the database at `where` to the new file `to`, which appears under its name only once it
// is whole: the database as it stood at one moment. Returns the number of pages copied. Throws
// when `to` exists, when `where` is a PostgreSQL URL (its own tools back it up), or when the copy
// fails, leaving no file behind.
int back_up_database(const std::string& where, const std::filesystem::path& to);

}  // namespace corvane::store
