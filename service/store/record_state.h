#pragma once
// The state of a record row as the audit log keeps it: a hash over the row's recorded columns
// and, for a visit, over its revisions in order (an append-only table that grows with a record,
// such as a visit's revisions, joins the record's state). An audit row that changes a record stores the
// record's state after the change, so a record changed by any other path no longer matches the
// latest audit row that recorded it. Columns that move with activity (a patient's last visit and
// place in the list) are not part of the record.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/chain.h"
#include "support/clock.h"

namespace corvane::store {

// An append-only table whose rows join a record row's state, in `order`; its first column names
// the record row.
struct JoinedTable {
  std::string_view name;
  std::string_view columns;
  std::string_view order;
};

// A record table whose rows' states the audit log keeps.
struct RecordTable {
  std::string_view name;
  std::string_view columns;  // always the row's id first, then its clinic_id
  std::string_view writer;   // the column naming the doctor who wrote the row
  std::span<const JoinedTable> joined = {};
};

// The rows of each joined table of one record row, in the order of RecordTable::joined.
using JoinedRows = std::vector<std::vector<SqlValues>>;

inline constexpr std::array<JoinedTable, 1> visit_joined = {{
    {"revisions", "visit_id, version, author, doctor_id, created_at, content", "version"},
}};
inline constexpr RecordTable patient_record{
    "patients", "id, clinic_id, chart_no, name, sex, birth_date, created_at, created_by", "created_by"};
inline constexpr RecordTable visit_record{
    "visits",
    "id, clinic_id, patient_id, doctor_id, status, notes, draft, created_at, signed_at, signed_by, signed_hash",
    "doctor_id", visit_joined};
inline constexpr RecordTable addendum_record{
    "addenda", "id, clinic_id, visit_id, doctor_id, text, reason, created_at, seal", "doctor_id"};
inline constexpr std::array<const RecordTable*, 3> record_tables = {&patient_record, &visit_record, &addendum_record};

// The column of a joined table naming the record row.
std::string_view record_key(const JoinedTable& joined);

// The hash of a record row's state from its columns' values and the rows that join it.
std::string state_hash(const RecordTable& table, const SqlValues& row, const JoinedRows& joined);

// "TABLE ID HASH", as an audit row stores it.
std::string record_state_text(const RecordTable& table, std::string_view id, std::string_view hash);

struct RecordState {
  std::string table;
  std::string id;
  std::string hash;
};
std::optional<RecordState> parse_record_state(std::string_view text);

// The current state of a record row, read from the database; nullopt when there is no such row.
std::optional<std::string> current_record_state(Connection& db, const RecordTable& table, std::string_view id);

// For the records written before audit rows kept states: one "baseline" audit row per record
// row whose state no audit row keeps yet, as its writer (the clinic's first doctor for a patient
// from before writers were kept), in its clinic's chain and about no visit, so no visit's history
// shows it.
void record_baseline_states(Connection& db, support::UnixSeconds now);

}  // namespace corvane::store
