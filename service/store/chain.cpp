#include "store/chain.h"

#include <stdexcept>

#include "support/secrets.h"

namespace corvane::service {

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
  return sha256_hex(text);
}

std::string visit_seal(const SqlValues& values) { return row_hash(chain_start, "visits", values); }

SqlValues row_values(const Statement& row, std::size_t count) {
  SqlValues values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) values.push_back(row.optional_text(static_cast<int>(i)));
  return values;
}

void append_chained(Connection& db, const ChainedTable& table, const SqlValues& values) {
  if (!db.in_transaction()) throw std::logic_error("a chained row is appended only inside a write transaction");
  if (values.size() + 1 != table.column_count) throw std::logic_error("wrong number of chained values");
  const std::string name(table.name);

  Statement next(db, "SELECT coalesce(max(id), 0) + 1 FROM " + name);
  next.step();
  SqlValues row{std::to_string(next.integer(0))};
  row.insert(row.end(), values.begin(), values.end());

  Statement last(db, "SELECT hash FROM " + name + " WHERE clinic_id IS ? ORDER BY id DESC LIMIT 1", values.front());
  const std::string previous = last.step() ? last.text(0) : std::string(chain_start);

  std::string placeholders;
  for (std::size_t i = 0; i <= table.column_count; ++i) placeholders += i == 0 ? "?" : ", ?";
  // Integer columns take the decimal text as an integer (column affinity), so the stored row
  // reads back as exactly the text that was hashed.
  Statement insert(db, "INSERT INTO " + name + " (" + std::string(table.columns) + ", hash) VALUES (" + placeholders + ")");
  for (std::size_t i = 0; i < row.size(); ++i) insert.bind(static_cast<int>(i + 1), row[i]);
  insert.bind(static_cast<int>(row.size() + 1), row_hash(previous, table.name, row));
  insert.run();
}

}  // namespace corvane::service
