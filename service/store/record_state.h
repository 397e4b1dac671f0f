#pragma once
// The state of a record row as the audit log keeps it: a hash over the row's recorded columns
// and, for a visit, over its revisions in order (a table that only ever grows with a visit, such
// as its revisions, joins the visit's state). An audit row that changes a record stores the
// record's state after the change, so a record changed by any other path no longer matches the
// latest audit row that recorded it. Columns that move with activity (a patient's last visit and
// place in the list) are not part of the record.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/chain.h"
#include "support/clock.h"

namespace corvane::service {

// A record table whose rows' states the audit log keeps.
struct RecordTable {
  std::string_view name;
  std::string_view columns;  // always the row's id first, then its clinic_id
  std::string_view writer;   // the column naming the doctor who wrote the row
  // An append-only table whose rows join the record's state, in `joined_order`; its first column
  // names the record row.
  std::string_view joined = {};
  std::string_view joined_columns = {};
  std::string_view joined_order = {};
};

inline constexpr RecordTable patient_record{"patients",
                                            "id, clinic_id, chart_no, name, sex, birth_date, created_at, created_by",
                                            "created_by"};
inline constexpr RecordTable visit_record{
    "visits", "id, clinic_id, patient_id, doctor_id, status, notes, draft, created_at, signed_at, signed_by, signed_hash",
    "doctor_id", "revisions", "visit_id, version, author, doctor_id, created_at, content", "version"};
inline constexpr std::array<const RecordTable*, 2> record_tables = {&patient_record, &visit_record};

// The hash of a record row's state from its columns' values and the rows that join it, in order.
std::string state_hash(const RecordTable& table, const SqlValues& row, const std::vector<SqlValues>& joined = {});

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
// row whose state no audit row keeps yet, as its writer (the clinic's first doctor for a patient from before writers were kept), in
// its clinic's chain and about no visit, so no visit's history shows it.
void record_baseline_states(Connection& db, UnixSeconds now);

}  // namespace corvane::service
