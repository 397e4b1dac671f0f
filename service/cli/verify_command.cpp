#include <iostream>
#include <map>

#include "store/chain.h"
#include "cli/commands.h"

namespace corvane::service {
namespace {

struct Counts {
  std::size_t rows = 0;
  std::size_t chains = 0;
};

// Thrown at the first thing that does not hold; the message names the table and row.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// SQLite's own check of its file; PostgreSQL checks its pages as it reads them.
void check_integrity(Connection& db) {
  if (db.engine() != Engine::sqlite) return;
  Statement check(db, "PRAGMA integrity_check(1)");
  check.step();
  const std::string result = check.text("integrity_check");
  if (result != "ok") throw Broken("the database file is damaged: " + result);
}

// Walks a chained table in id order, each row after the last row of its own clinic's chain.
Counts check_chain(Connection& db, const ChainedTable& table) {
  const std::string name(table.name);
  std::map<std::optional<std::string>, std::string> last;
  Counts counts;
  Statement rows(db, "SELECT " + std::string(table.columns) + ", hash FROM " + name + " ORDER BY id");
  while (rows.step()) {
    const SqlValues values = row_values(rows, table.columns);
    const auto head = last.try_emplace(values[1], chain_start).first;
    const std::string expected = row_hash(head->second, table.name, values);
    if (rows.text("hash") != expected) {
      throw Broken(name + " row " + *values[0] +
                   ": its hash does not follow from its content and the row before it in its clinic's chain "
                   "(this row was changed, or a row before it was removed or moved)");
    }
    head->second = expected;
    ++counts.rows;
  }
  counts.chains = last.size();
  return counts;
}

// Every visit that carries a signature must be signed and match its seal.
std::size_t check_seals(Connection& db) {
  Statement visits(db, "SELECT " + std::string(sealed_visit_columns) +
                           ", signed_hash, status FROM visits "
                           "WHERE status = 'signed' OR signed_at IS NOT NULL OR signed_hash IS NOT NULL ORDER BY id");
  std::size_t sealed = 0;
  while (visits.step()) {
    const SqlValues values = row_values(visits, sealed_visit_columns);
    if (visits.text("status") != "signed") {
      throw Broken("visits row " + *values[0] + ": it carries a signature but is no longer signed");
    }
    if (visits.is_null("signed_hash") || visits.text("signed_hash") != visit_seal(values)) {
      throw Broken("visits row " + *values[0] + ": its signed text or signature does not match its seal");
    }
    ++sealed;
  }
  return sealed;
}

void check_schema(Connection& db) {
  const int version = db.schema_version();
  const int latest = db.latest_schema_version();
  if (version == 0) throw std::runtime_error("this is not a Corvane record database");
  if (version < latest) {
    throw std::runtime_error("the database is at schema " + std::to_string(version) + " of " +
                             std::to_string(latest) +
                             "; start corvane-service serve on it once to upgrade it, then verify");
  }
  if (version > latest) {
    throw std::runtime_error("the database was written by a newer version of corvane-service (schema " +
                             std::to_string(version) + ")");
  }
}

}  // namespace

int run_verify(const VerifyOptions& options) {
  try {
    const auto opened = open_database(options.db_path, Open::existing);
    Connection& db = *opened;
    // One read transaction: the checks see one state of the database while the service writes on.
    db.exec(db.engine() == Engine::postgres ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
    check_schema(db);
    try {
      check_integrity(db);
      const Counts audit = check_chain(db, audit_chain);
      const Counts access = check_chain(db, access_chain);
      const std::size_t sealed = check_seals(db);
      std::cout << "ok: integrity check passed; audit " << audit.rows << " rows in " << audit.chains
                << " chains; access_log " << access.rows << " rows in " << access.chains << " chains; " << sealed
                << " signed visits match their seals" << std::endl;
      return 0;
    } catch (const Broken& broken) {
      std::cout << "broken: " << broken.what() << std::endl;
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << "corvane-service: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace corvane::service
