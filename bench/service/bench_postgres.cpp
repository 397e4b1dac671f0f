#include <libpq-fe.h>

#include <string>
#include <vector>

#include "bench_store.h"

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

struct Session {
  std::shared_ptr<PGconn> db;
  bool copying = false;
  std::string pending;  // COPY rows not yet sent
  bool scan_prepared = false;
};

bool ok(const Result& result) {
  const auto status = PQresultStatus(result.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

Result run(PGconn* db, const std::string& sql, std::initializer_list<std::string> params = {}) {
  std::vector<const char*> values;
  for (const auto& param : params) values.push_back(param.c_str());
  return Result(
      PQexecParams(db, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
      PQclear);
}

bool flush(Session& session) {
  const bool sent =
      PQputCopyData(session.db.get(), session.pending.data(), static_cast<int>(session.pending.size())) == 1;
  session.pending.clear();
  return sent;
}

bool end_copy(Session& session) {
  if (!session.copying) return true;
  session.copying = false;
  if (!flush(session) || PQputCopyEnd(session.db.get(), nullptr) != 1) return false;
  bool copied = true;
  while (PGresult* result = PQgetResult(session.db.get())) {
    copied = copied && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  return copied;
}

// Patients stream in through one COPY into the patients table itself, whose triggers and indexes
// see every row; the rows are the very ones the SQLite database gets, so both engines answer each
// search with the same patients.
bool copy_patient(Session& session, const PatientRow& row) {
  if (!session.copying) {
    if (PQresultStatus(run(session.db.get(),
                           "COPY patients (clinic_id, chart_no, name, sex, birth_date, created_at, activity_order) "
                           "FROM STDIN")
                           .get()) != PGRES_COPY_IN) {
      return false;
    }
    session.copying = true;
  }
  session.pending += std::to_string(row.clinic_id) + '\t' + row.chart_no + '\t' + row.name + '\t' + row.sex + '\t' +
                     row.birth_date + '\t' + std::to_string(row.created_at) + '\t' +
                     std::to_string(row.activity_order) + '\n';
  return session.pending.size() < (1 << 20) || flush(session);
}

// The search as it was before the index: strpos() over every patient of the clinic, newest first.
constexpr const char* scan_search =
    "SELECT id, name, chart_no, sex, birth_date, last_visit_at FROM patients WHERE clinic_id = $1 "
    "AND ($2 = '' OR strpos(name, $2) > 0 OR strpos(chart_no, $2) > 0) ORDER BY activity_order DESC LIMIT 50";

}  // namespace

std::unique_ptr<BenchStore> open_postgres_store(const std::string& url) {
  auto session = std::make_shared<Session>();
  session->db = std::shared_ptr<PGconn>(PQconnectdb(url.c_str()), PQfinish);
  if (PQstatus(session->db.get()) != CONNECTION_OK) return nullptr;
  PGconn* db = session->db.get();

  auto store = std::make_unique<BenchStore>();
  store->exec = [session, db](const std::string& sql) { return end_copy(*session) && ok(run(db, sql)); };
  store->find_clinic = [session, db](const std::string& name) {
    const auto row = run(db, "SELECT id, next_chart_no FROM clinics WHERE name = $1", {name});
    if (!ok(row) || PQntuples(row.get()) == 0) return std::pair<long long, long long>{0, 0};
    return std::pair{std::stoll(PQgetvalue(row.get(), 0, 0)), std::stoll(PQgetvalue(row.get(), 0, 1))};
  };
  store->add_clinic = [session, db](const std::string& name) {
    const auto row = run(db, "INSERT INTO clinics (name, created_at) VALUES ($1, 0) RETURNING id", {name});
    return ok(row) ? std::stoll(PQgetvalue(row.get(), 0, 0)) : 0LL;
  };
  store->add_patient = [session](const PatientRow& row) { return copy_patient(*session, row); };
  // VACUUM leaves the tables as autovacuum would by the time the service searches (index pages
  // merged, every row visible), and ANALYZE tells the planner the clinic's patients are many.
  store->commit = [exec = store->exec] { return exec("COMMIT") && exec("VACUUM ANALYZE"); };
  store->old_scan = [session, db](long long clinic_id, const std::string& query) -> std::size_t {
    if (!session->scan_prepared) {
      const Oid types[] = {20, 25};  // bigint, text
      session->scan_prepared = ok(Result(PQprepare(db, "old_scan", scan_search, 2, types), PQclear));
    }
    const std::string clinic = std::to_string(clinic_id);
    const char* values[] = {clinic.c_str(), query.c_str()};
    const Result rows(PQexecPrepared(db, "old_scan", 2, values, nullptr, nullptr, 0), PQclear);
    return ok(rows) ? static_cast<std::size_t>(PQntuples(rows.get())) : 0;
  };
  store->error = [session, db] { return std::string(PQerrorMessage(db)); };
  return store;
}
