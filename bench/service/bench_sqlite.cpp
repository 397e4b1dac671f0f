#include <sqlite3.h>

#include "bench_store.h"

namespace {

using Statement = std::shared_ptr<sqlite3_stmt>;

Statement prepare(const std::shared_ptr<sqlite3>& db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr);
  // The statement keeps its database open for as long as it lives.
  return Statement(statement, [db](sqlite3_stmt* s) { sqlite3_finalize(s); });
}

void bind(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.c_str(), -1, SQLITE_TRANSIENT);
}

// The search as it was before the index: every patient of the clinic, newest first, by instr(),
// along the index it walked then.
constexpr const char* scan_search =
    "SELECT id, name, chart_no, sex, birth_date, last_visit_at FROM patients INDEXED BY "
    "patients_by_activity_with_names "
    "WHERE clinic_id = ?1 AND (?2 = '' OR instr(name, ?2) > 0 OR instr(chart_no, ?2) > 0) "
    "ORDER BY activity_order DESC LIMIT 50";

}  // namespace

std::unique_ptr<BenchStore> open_sqlite_store(const std::string& path) {
  sqlite3* handle = nullptr;
  if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
    sqlite3_close(handle);
    return nullptr;
  }
  const std::shared_ptr<sqlite3> db(handle, sqlite3_close);
  sqlite3_busy_timeout(handle, 10000);
  // One long seeding transaction: a large cache keeps the index pages it keeps touching in
  // memory, and each insert's statement journal (its triggers write several tables) stays in
  // memory too.
  sqlite3_exec(handle, "PRAGMA cache_size = -262144; PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);

  auto store = std::make_unique<BenchStore>();
  store->exec = [db](const std::string& sql) {
    return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  store->find_clinic = [db](const std::string& name) {
    const auto row = prepare(db, "SELECT id, next_chart_no FROM clinics WHERE name = ?1");
    bind(row.get(), 1, name);
    std::pair<long long, long long> found{0, 0};
    if (sqlite3_step(row.get()) == SQLITE_ROW) {
      found = {sqlite3_column_int64(row.get(), 0), sqlite3_column_int64(row.get(), 1)};
    }
    return found;
  };
  store->add_clinic = [db](const std::string& name) -> long long {
    const auto insert = prepare(db, "INSERT INTO clinics (name, created_at) VALUES (?1, 0)");
    bind(insert.get(), 1, name);
    return sqlite3_step(insert.get()) == SQLITE_DONE ? sqlite3_last_insert_rowid(db.get()) : 0;
  };
  const auto insert =
      prepare(db,
              "INSERT INTO patients (clinic_id, chart_no, name, sex, birth_date, created_at, activity_order) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  store->add_patient = [insert](const PatientRow& row) {
    sqlite3_stmt* s = insert.get();
    sqlite3_bind_int64(s, 1, row.clinic_id);
    bind(s, 2, row.chart_no);
    bind(s, 3, row.name);
    bind(s, 4, row.sex);
    bind(s, 5, row.birth_date);
    sqlite3_bind_int64(s, 6, row.created_at);
    sqlite3_bind_int64(s, 7, row.activity_order);
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return done;
  };
  store->commit = [exec = store->exec] { return exec("COMMIT"); };
  Statement scan;
  store->old_scan = [db, scan](long long clinic_id, const std::string& query) mutable {
    if (!scan) scan = prepare(db, scan_search);
    sqlite3_bind_int64(scan.get(), 1, clinic_id);
    bind(scan.get(), 2, query);
    std::size_t answers = 0;
    while (sqlite3_step(scan.get()) == SQLITE_ROW) ++answers;
    sqlite3_reset(scan.get());
    return answers;
  };
  store->error = [db] { return std::string(sqlite3_errmsg(db.get())); };
  return store;
}
