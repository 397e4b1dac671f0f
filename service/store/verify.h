#pragma once
// The check "verify" runs: SQLite's own check of its file, every hash chain, the seal of every
// signed visit and every addendum, every record row against the latest audit row that kept its
// state, and the guards; and, given the chain heads of an earlier check, that every chain still
// extends its head. It changes nothing and reads one state of the database while the service
// writes on.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::store {

// The last row of one clinic's chain of a table.
struct ChainHead {
  std::string table;
  std::optional<std::string> clinic_id;  // nullopt: the chain of access by no signed-in doctor
  std::int64_t rows = 0;
  std::string hash;
};

struct ChainCount {
  std::int64_t rows = 0;
  std::size_t chains = 0;
};

struct VerifyReport {
  // Each names what no longer holds: the table and row, or the clinic's chain, or the guard.
  std::vector<std::string> problems;
  std::vector<ChainHead> heads;                     // by table, then clinic
  std::map<std::string, std::string> clinic_names;  // by clinic id
  std::map<std::string, ChainCount> chains;         // by table
  std::size_t sealed_visits = 0;
  std::size_t sealed_addenda = 0;
  std::map<std::string, std::size_t> records;  // rows held against the audit log, by table
  std::size_t guards = 0;
};

// Throws when the database is not a Corvane database at this service's schema.
VerifyReport verify_database(Connection& db, const std::vector<ChainHead>& anchors);

}  // namespace corvane::store
