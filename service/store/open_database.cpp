#include "store/database.h"
#include "store/postgres/postgres.h"
#include "store/sqlite/sqlite.h"

namespace corvane::store {

bool is_postgres_url(std::string_view where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::unique_ptr<Connection> open_database(const std::string& where, Open mode) {
  if (is_postgres_url(where)) return std::make_unique<PostgresConnection>(where);
  return std::make_unique<SqliteConnection>(where, mode);
}

}  // namespace corvane::store
