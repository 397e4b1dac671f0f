#pragma once
// The benchmark's own reach into the service's database, on either engine: seeding patients
// straight into the patients table (so the database's own triggers keep the search index up to
// date) and the patient search as it was before the index, to time beside the service's.
#include <functional>
#include <memory>
#include <string>
#include <utility>

struct PatientRow {
  long long clinic_id = 0;
  std::string chart_no;
  std::string name;
  std::string sex;
  std::string birth_date;
  long long created_at = 0;
  long long activity_order = 0;
};

struct BenchStore {
  std::function<bool(const std::string& sql)> exec;
  // A clinic's id and its next chart number, or id 0 when there is no such clinic.
  std::function<std::pair<long long, long long>(const std::string& name)> find_clinic;
  std::function<long long(const std::string& name)> add_clinic;  // 0 when it failed
  std::function<bool(const PatientRow& row)> add_patient;
  // Ends the seeding transaction begun with exec("BEGIN").
  std::function<bool()> commit;
  // The search before the index over one clinic: how many patients it answered.
  std::function<std::size_t(long long clinic_id, const std::string& query)> old_scan;
  std::function<std::string()> error;
};

std::unique_ptr<BenchStore> open_sqlite_store(const std::string& path);
std::unique_ptr<BenchStore> open_postgres_store(const std::string& url);

inline std::unique_ptr<BenchStore> open_store(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://") ? open_postgres_store(where)
                                                                                : open_sqlite_store(where);
}
