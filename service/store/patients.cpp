#include "store/store.h"
#include "store/store_sql.h"

#include <cstdio>

namespace corvane::service {
namespace {

constexpr std::string_view patient_columns =
    "SELECT id, name, chart_no, sex, birth_date, last_visit_at FROM patients ";

PatientRow read_patient(const Statement& row) {
  return PatientRow{row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4), row.optional_integer(5)};
}

std::string chart_number(std::int64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%06lld", static_cast<long long>(n));
  return buffer;
}

}  // namespace

std::vector<PatientRow> search_patients(Connection& db, Id clinic_id, std::string_view query, int limit) {
  // instr() matches a plain substring, so "%" or "_" typed by the doctor are just characters.
  Statement rows(db,
                 std::string(patient_columns) +
                     "WHERE clinic_id = ?1 AND (?2 = '' OR instr(name, ?2) > 0 OR instr(chart_no, ?2) > 0) "
                     "ORDER BY activity_order DESC LIMIT ?3",
                 clinic_id, query, limit);
  std::vector<PatientRow> out;
  while (rows.step()) out.push_back(read_patient(rows));
  return out;
}

std::optional<PatientRow> patient_in_clinic(Connection& db, Id clinic_id, Id patient_id) {
  Statement row(db, std::string(patient_columns) + "WHERE id = ? AND clinic_id = ?", patient_id, clinic_id);
  if (!row.step()) return std::nullopt;
  return read_patient(row);
}

Id insert_patient(Connection& db, Id clinic_id, Id doctor_id, const NewPatient& patient, UnixSeconds now) {
  Statement next(db, "UPDATE clinics SET next_chart_no = next_chart_no + 1 WHERE id = ? RETURNING next_chart_no - 1",
                 clinic_id);
  next.step();
  const std::string chart_no = chart_number(next.integer(0));
  next.run();
  Statement(db,
            "INSERT INTO patients (clinic_id, chart_no, name, sex, birth_date, created_at, created_by, activity_order) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, " +
                std::string(next_activity) + ")",
            clinic_id, chart_no, patient.name, patient.sex, patient.birth_date, now, doctor_id)
      .run();
  return db.last_insert_id();
}

}  // namespace corvane::service
