#pragma once
// The database a test's service keeps its records in. By default the SQLite file the test names;
// when CORVANE_TEST_POSTGRES names the state folder of a running test cluster
// (postgres_cluster.sh), each file name stands for a fresh PostgreSQL database of its own, made on
// first use, so the same tests run on both engines.
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::test {

bool testing_postgres();

// What to give "--db" for the file: its path, or the URL of the database standing for it.
std::string database_for(const std::filesystem::path& file);

struct SqlAnswer {
  std::string error;                 // empty on success
  std::optional<std::string> first;  // the first row's first value; nullopt for none or NULL
};

// Runs SQL on the PostgreSQL database standing for the file.
SqlAnswer postgres_sql(const std::filesystem::path& file, const std::string& sql);

}  // namespace corvane::test
