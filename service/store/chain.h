#pragma once
// Hash chains over the audit and access logs, and the seal of a signed visit. A log row's hash
// covers its columns and the hash of the row before it in its clinic's chain, so an edited,
// removed or reordered row no longer matches. A signed visit's seal covers its signed text and
// whose and when it is, so the text cannot be changed or moved to another visit unseen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace corvane::store {

// Column values as text (integers in decimal); nullopt stands for NULL.
using SqlValues = std::vector<std::optional<std::string>>;

struct ChainedTable {
  std::string_view name;
  // The hashed columns, in hashing order: always the row's id first, then the clinic_id that
  // names its chain (NULL for access by no signed-in doctor).
  std::string_view columns;
  std::size_t column_count;
  // Columns added after the table was first chained, hashed after the others only when set: the
  // rows written before they existed keep their hashes.
  std::string_view later_columns = {};
  std::size_t later_column_count = 0;
};

// An audit row that changed (or looked at) a record holds the record's state after it, as
// "TABLE ID HASH" (see record_state.h): what verify holds the record's current rows against.
constexpr ChainedTable audit_chain{"audit", "id, clinic_id, at, doctor_id, visit_id, action, detail", 7, "record_state",
                                   1};
constexpr ChainedTable access_chain{"access_log", "id, clinic_id, at, doctor_id, address, method, path, status, what",
                                    9};

// Every hashed column of a table, later ones included, as a column list.
std::string chained_columns(const ChainedTable& table);

// The hash of a chained row from every hashed column's value, given the hash before it.
std::string chained_row_hash(const ChainedTable& table, std::string_view previous, const SqlValues& values);

// The columns a signed visit's seal covers, in order.
constexpr std::string_view sealed_visit_columns = "id, clinic_id, patient_id, signed_by, signed_at, draft";
constexpr std::size_t sealed_visit_column_count = 6;

// The columns an addendum's seal covers, in order: like a signed text, whose it is, when, and on
// which visit.
constexpr std::string_view sealed_addendum_columns = "id, clinic_id, visit_id, doctor_id, created_at, text, reason";

// What the first row of a chain follows.
constexpr std::string_view chain_start = "0000000000000000000000000000000000000000000000000000000000000000";

// SHA-256 (hex) over the previous hash, the table's name and the values, each value length-prefixed
// so no two different rows hash the same text.
std::string row_hash(std::string_view previous, std::string_view table, const SqlValues& values);

// The seal of a signed visit, from its sealed_visit_columns.
std::string visit_seal(const SqlValues& values);
// The seal of an addendum, from its sealed_addendum_columns.
std::string addendum_seal(const SqlValues& values);

// The named columns of the current row, `columns` written as in a table's column list.
SqlValues row_values(const Statement& row, std::string_view columns);

// Inside a write transaction, takes the turn of the clinic's chain of `table` (other writers to it
// wait until this transaction ends) and returns the id its next row takes.
std::int64_t reserve_chain_row(Connection& db, std::string_view table, const std::optional<std::string>& clinic_id);

// Appends a row to a chained table: `values` are its hashed columns after the id (later ones
// included), starting with the clinic_id. The row takes the next id and follows the last row of
// its clinic's chain. Call it inside a write transaction: the engine holds back other writers to
// the chain until it ends.
void append_chained(Connection& db, const ChainedTable& table, const SqlValues& values);

}  // namespace corvane::store
