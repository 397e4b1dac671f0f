/*
 * Builds and reads the record states that audit rows keep. state_hash folds the row, then each
 * joined table's rows in order, into one chained hash; record_state_text and parse_record_state
 * write and read it as "TABLE ID HASH". current_record_state reads a record and its joined rows
 * back from the database to hash them. record_baseline_states first gathers every (table, id) pair
 * some audit row already keeps, then appends a baseline audit row for each other record row that
 * has a writer.
 */
#include "store/record_state.h"

#include <set>

#include "store/actions.h"
#include "store/migrations.h"

namespace corvane::store {

// The text up to the first comma: "visit_id, version, ..." gives "visit_id". With no comma, find
// gives npos and the whole list is the key.
std::string_view record_key(const JoinedTable& joined) { return joined.columns.substr(0, joined.columns.find(',')); }

std::string state_hash(const RecordTable& table, const SqlValues& row, const JoinedRows& joined) {
  std::string hash = row_hash(chain_start, table.name, row);
  // Bounded by both sizes, so joined tables beyond the rows given, or rows beyond the tables, add
  // nothing.
  for (std::size_t i = 0; i < table.joined.size() && i < joined.size(); ++i) {
    for (const auto& values : joined[i]) hash = row_hash(hash, table.joined[i].name, values);
  }
  return hash;
}

std::string record_state_text(const RecordTable& table, std::string_view id, std::string_view hash) {
  std::string text(table.name);
  text += ' ';
  text += id;
  text += ' ';
  text += hash;
  return text;
}

// "visits 7 abc" gives table "visits", id "7", hash "abc". Any later spaces stay in the hash. Text
// with fewer than two spaces gives nullopt.
std::optional<RecordState> parse_record_state(std::string_view text) {
  const auto first = text.find(' ');
  const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return RecordState{std::string(text.substr(0, first)), std::string(text.substr(first + 1, second - first - 1)),
                     std::string(text.substr(second + 1))};
}

std::optional<std::string> current_record_state(Connection& db, const RecordTable& table, std::string_view id) {
  Statement row(db, "SELECT " + std::string(table.columns) + " FROM " + std::string(table.name) + " WHERE id = ?", id);
  if (!row.step()) return std::nullopt;
  const SqlValues values = row_values(row, table.columns);
  JoinedRows joined;
  for (const JoinedTable& table_joined : table.joined) {
    Statement rows(db,
                   "SELECT " + std::string(table_joined.columns) + " FROM " + std::string(table_joined.name) +
                       " WHERE " + std::string(record_key(table_joined)) + " = ? ORDER BY " +
                       std::string(table_joined.order),
                   id);
    // Added even when no rows match, so each list stays at the index of its table in table.joined.
    auto& these = joined.emplace_back();
    while (rows.step()) these.push_back(row_values(rows, table_joined.columns));
  }
  return record_state_text(table, id, state_hash(table, values, joined));
}

void record_baseline_states(Connection& db, support::UnixSeconds now) {
  std::set<std::pair<std::string, std::string>> kept;
  {
    Statement states(db, "SELECT record_state FROM audit WHERE record_state IS NOT NULL");
    while (states.step()) {
      if (const auto state = parse_record_state(states.text("record_state"))) kept.emplace(state->table, state->id);
    }
  }
  for (const RecordTable* table : record_tables) {
    if (!has_table(db, table->name)) continue;
    const std::string name(table->name);
    std::vector<SqlValues> rows;
    {
      // A row whose writer column is null falls back to the lowest doctor id of its clinic.
      Statement select(db, "SELECT id, clinic_id, coalesce(" + std::string(table->writer) +
                               ", (SELECT min(d.id) FROM doctors d WHERE d.clinic_id = " + name +
                               ".clinic_id)) AS writer FROM " + name + " ORDER BY id");
      while (select.step()) rows.push_back(row_values(select, "id, clinic_id, writer"));
    }
    for (const SqlValues& row : rows) {
      // Skipped when there is still no writer (a clinic with no doctors) or when an audit row
      // already keeps this record.
      if (!row[2] || kept.count({name, *row[0]})) continue;
      append_chained(db, audit_chain,
                     {row[1], std::to_string(now), row[2], std::nullopt, std::string(wire_name(AuditAction::baseline)),
                      "", current_record_state(db, *table, *row[0])});
    }
  }
}

}  // namespace corvane::store
