#include "store/chain.h"

#include <stdexcept>

#include "store/dialect.h"
#include "support/secrets.h"

namespace corvane::store {

std::string row_hash(std::string_view previous, std::string_view table, const SqlValues& values) {
  std::string text(previous);
  text += '\n';
  text += table;
  for (const auto& value : values) {
    text += '\n';
    if (!value) {
      text += '-';
      continue;
    }
    text += std::to_string(value->size());
    text += ':';
    text += *value;
  }
  return support::sha256_hex(text);
}

std::string chained_columns(const ChainedTable& table) {
  std::string columns(table.columns);
  if (!table.later_columns.empty()) columns += ", " + std::string(table.later_columns);
  return columns;
}

std::string chained_row_hash(const ChainedTable& table, std::string_view previous, const SqlValues& values) {
  std::size_t hashed = values.size();
  while (hashed > table.column_count && !values[hashed - 1]) --hashed;
  return row_hash(previous, table.name,
                  SqlValues(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(hashed)));
}

std::string visit_seal(const SqlValues& values) { return row_hash(chain_start, "visits", values); }

std::string addendum_seal(const SqlValues& values) { return row_hash(chain_start, "addenda", values); }

SqlValues row_values(const Statement& row, std::string_view columns) {
  SqlValues values;
  while (!columns.empty()) {
    const auto comma = columns.find(", ");
    values.push_back(row.optional_text(columns.substr(0, comma)));
    columns = comma == std::string_view::npos ? std::string_view{} : columns.substr(comma + 2);
  }
  return values;
}

std::int64_t reserve_chain_row(Connection& db, std::string_view table, const std::optional<std::string>& clinic_id) {
  if (!db.in_transaction()) throw std::logic_error("a chain row is reserved only inside a write transaction");
  db.dialect().lock_chain(db, table, clinic_id);
  Statement next(db, "SELECT " + db.dialect().next_chain_id(table) + " AS id");
  next.step();
  return next.integer("id");
}

void append_chained(Connection& db, const ChainedTable& table, const SqlValues& values) {
  if (!db.in_transaction()) throw std::logic_error("a chained row is appended only inside a write transaction");
  if (values.size() + 1 != table.column_count + table.later_column_count)
    throw std::logic_error("wrong number of chained values");
  const std::string name(table.name);

  db.dialect().lock_chain(db, name, values.front());
  // The row's id and the hash of the chain's last row, in one statement under the lock. "= ?" and
  // "IS NULL" apart, as each can walk the (clinic_id, id) index backwards and stop at once;
  // PostgreSQL reads the whole table for IS NOT DISTINCT FROM.
  Statement tail(db, "SELECT " + db.dialect().next_chain_id(name) + " AS id, (SELECT hash FROM " + name +
                         " WHERE clinic_id " + (values.front() ? "= ?" : "IS NULL") +
                         " ORDER BY id DESC LIMIT 1) AS previous");
  if (values.front()) tail.bind(1, values.front());
  tail.step();
  SqlValues row{tail.text("id")};
  row.insert(row.end(), values.begin(), values.end());
  const std::string previous = tail.is_null("previous") ? std::string(chain_start) : tail.text("previous");

  std::string placeholders;
  for (std::size_t i = 0; i <= row.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  // Integer columns take the decimal text as an integer (SQLite's column affinity, PostgreSQL's
  // typing of a bound parameter by its column), so the row reads back as the text that was hashed.
  // Nothing reads the insert's outcome: it may go with the commit.
  Statement insert(db, "INSERT INTO " + name + " (" + chained_columns(table) + ", hash) VALUES (" + placeholders + ")");
  for (std::size_t i = 0; i < row.size(); ++i) insert.bind(static_cast<int>(i + 1), row[i]);
  insert.bind(static_cast<int>(row.size() + 1), chained_row_hash(table, previous, row));
  insert.defer();
}

}  // namespace corvane::store
