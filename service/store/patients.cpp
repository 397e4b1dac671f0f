#include "store/dialect.h"
#include "store/store.h"
#include "store/store_sql.h"

#include <algorithm>
#include <cstdio>

namespace corvane::store {
namespace {

constexpr std::string_view patient_columns = "SELECT id, name, chart_no, sex, birth_date, last_visit_at FROM patients ";

PatientRow read_patient(const Statement& row) {
  return PatientRow{row.integer("id"), row.text("name"),       row.text("chart_no"),
                    row.text("sex"),   row.text("birth_date"), row.optional_integer("last_visit_at")};
}

std::string chart_number(std::int64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%06lld", static_cast<long long>(n));
  return buffer;
}

// Patient search, by clinic ?1 and query ?2: each query picks the activity orders of the newest
// matching patients, a page of them, from an index kept by the database, so the cost follows the
// page, not the clinic. A query matches a patient when it occurs anywhere in the name or the chart
// number, case as typed; "%" and "_" are plain characters.
constexpr std::string_view newest_activity =
    "SELECT activity_order FROM patients WHERE clinic_id = ?1 AND ?2 = '' ORDER BY activity_order DESC";

// Characters as the databases' length() counts them in UTF-8 text.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The page of newest activity orders matching `query`, with the query read from `parameter`
// ("?2", "?3").
std::string newest_matching(const Connection& db, std::string_view query, std::string_view parameter, int limit) {
  const std::size_t length = character_count(query);
  std::string sql(length == 0  ? newest_activity
                  : length < 3 ? db.dialect().newest_with_piece
                               : db.dialect().newest_with_trigrams);
  for (auto at = sql.find("?2"); at != std::string::npos; at = sql.find("?2", at + parameter.size()))
    sql.replace(at, 2, parameter);
  // The page size is written into the SQL, not bound: PostgreSQL can then plan the statement once
  // for every query.
  return sql + " LIMIT " + std::to_string(limit);
}

}  // namespace

std::vector<PatientRow> search_patients(Connection& db, Id clinic_id, std::string_view query,
                                        std::optional<std::string_view> other_form, int limit) {
  std::string newest = newest_matching(db, query, "?2", limit);
  std::string page_end;
  if (other_form) {
    // Each form's own page, from its own index, then the newest of both.
    newest = "SELECT * FROM (" + newest + ") AS typed UNION ALL SELECT * FROM (" +
             newest_matching(db, *other_form, "?3", limit) + ") AS other_form";
    page_end = " LIMIT " + std::to_string(limit);
  }
  Statement rows(db, std::string(patient_columns) + "WHERE clinic_id = ?1 AND activity_order IN (" + newest +
                         ") ORDER BY activity_order DESC" + page_end);
  rows.bind(1, clinic_id);
  rows.bind(2, query);
  if (other_form) rows.bind(3, *other_form);
  std::vector<PatientRow> out;
  while (rows.step()) out.push_back(read_patient(rows));
  return out;
}

std::optional<PatientRow> patient_in_clinic(Connection& db, Id clinic_id, Id patient_id) {
  Statement row(db, std::string(patient_columns) + "WHERE id = ? AND clinic_id = ?", patient_id, clinic_id);
  if (!row.step()) return std::nullopt;
  return read_patient(row);
}

Id insert_patient(Connection& db, Id clinic_id, Id doctor_id, const NewPatient& patient, support::UnixSeconds now) {
  Statement next(
      db, "UPDATE clinics SET next_chart_no = next_chart_no + 1 WHERE id = ? RETURNING next_chart_no - 1 AS chart_no",
      clinic_id);
  next.step();
  const std::string chart_no = chart_number(next.integer("chart_no"));
  next.run();
  Statement insert(
      db,
      "INSERT INTO patients (clinic_id, chart_no, name, sex, birth_date, created_at, created_by, activity_order) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, " +
          std::string(next_activity) + ") RETURNING id",
      clinic_id, chart_no, patient.name, patient.sex, patient.birth_date, now, doctor_id);
  insert.step();
  const Id id = insert.integer("id");
  insert.run();
  return id;
}

std::optional<PatientRow> update_patient(Connection& db, Id clinic_id, Id patient_id, const NewPatient& patient) {
  std::optional<PatientRow> before;
  {
    Statement row(
        db, std::string(patient_columns) + "WHERE id = ? AND clinic_id = ?" + std::string(db.dialect().lock_read_rows),
        patient_id, clinic_id);
    if (!row.step()) return std::nullopt;
    before = read_patient(row);
  }
  Statement(db, "UPDATE patients SET name = ?, sex = ?, birth_date = ? WHERE id = ?", patient.name, patient.sex,
            patient.birth_date, patient_id)
      .run();
  return before;
}

}  // namespace corvane::store
