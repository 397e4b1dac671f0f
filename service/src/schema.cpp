#include "schema.h"

#include <array>
#include <stdexcept>
#include <string>

namespace corvane::service {
namespace {

// Steps are only ever appended: a step that has shipped is never edited.
constexpr std::array migrations = {
    // 1: accounts, records, the append-only history and the access log.
    R"sql(
CREATE TABLE clinics (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  next_chart_no INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE TABLE doctors (
  id INTEGER PRIMARY KEY,
  clinic_id INTEGER NOT NULL REFERENCES clinics(id),
  name TEXT NOT NULL,
  invite_hash TEXT UNIQUE,
  created_at INTEGER NOT NULL,
  UNIQUE (clinic_id, name)
);
CREATE TABLE tokens (
  id INTEGER PRIMARY KEY,
  doctor_id INTEGER NOT NULL REFERENCES doctors(id),
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE TABLE patients (
  id INTEGER PRIMARY KEY,
  clinic_id INTEGER NOT NULL REFERENCES clinics(id),
  chart_no TEXT NOT NULL,
  name TEXT NOT NULL,
  sex TEXT NOT NULL CHECK (sex IN ('女', '男')),
  birth_date TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_visit_at INTEGER,
  activity_order INTEGER NOT NULL,
  UNIQUE (clinic_id, chart_no)
);
CREATE INDEX patients_by_activity ON patients (clinic_id, activity_order DESC);
CREATE TABLE visits (
  id INTEGER PRIMARY KEY,
  clinic_id INTEGER NOT NULL REFERENCES clinics(id),
  patient_id INTEGER NOT NULL REFERENCES patients(id),
  doctor_id INTEGER NOT NULL REFERENCES doctors(id),
  status TEXT NOT NULL CHECK (status IN ('draft', 'signed')),
  notes TEXT NOT NULL DEFAULT '',
  draft TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  signed_at INTEGER,
  signed_by INTEGER REFERENCES doctors(id)
);
CREATE INDEX visits_by_patient ON visits (patient_id, created_at DESC, id DESC);
CREATE TRIGGER signed_visits_are_locked BEFORE UPDATE ON visits WHEN OLD.status = 'signed'
BEGIN SELECT RAISE(ABORT, 'a signed visit cannot change'); END;
CREATE TRIGGER visits_are_kept BEFORE DELETE ON visits
BEGIN SELECT RAISE(ABORT, 'visits are never deleted'); END;
CREATE TABLE revisions (
  id INTEGER PRIMARY KEY,
  visit_id INTEGER NOT NULL REFERENCES visits(id),
  version INTEGER NOT NULL,
  author TEXT NOT NULL CHECK (author IN ('ai', 'doctor')),
  doctor_id INTEGER NOT NULL REFERENCES doctors(id),
  created_at INTEGER NOT NULL,
  content TEXT NOT NULL,
  UNIQUE (visit_id, version)
);
CREATE TRIGGER revisions_no_update BEFORE UPDATE ON revisions
BEGIN SELECT RAISE(ABORT, 'revisions are append-only'); END;
CREATE TRIGGER revisions_no_delete BEFORE DELETE ON revisions
BEGIN SELECT RAISE(ABORT, 'revisions are append-only'); END;
CREATE TABLE audit (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  doctor_id INTEGER NOT NULL REFERENCES doctors(id),
  visit_id INTEGER REFERENCES visits(id),
  action TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX audit_by_visit ON audit (visit_id, id);
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit
BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit
BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
CREATE TABLE access_log (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  doctor_id INTEGER REFERENCES doctors(id),
  address TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  what TEXT NOT NULL
);
CREATE TRIGGER access_log_no_update BEFORE UPDATE ON access_log
BEGIN SELECT RAISE(ABORT, 'the access log is append-only'); END;
CREATE TRIGGER access_log_no_delete BEFORE DELETE ON access_log
BEGIN SELECT RAISE(ABORT, 'the access log is append-only'); END;
)sql",
    // 2: the patient search reads names and chart numbers from the index it walks, not the table.
    R"sql(
CREATE INDEX patients_by_activity_with_names ON patients (clinic_id, activity_order DESC, name, chart_no);
DROP INDEX patients_by_activity;
)sql",
};

int user_version(Connection& connection) {
  Statement query(connection, "PRAGMA user_version");
  query.step();
  return static_cast<int>(query.integer(0));
}

}  // namespace

void migrate(Connection& connection) {
  const int applied = user_version(connection);
  // A count above the array's size means this build does not know some steps that have run. For
  // example, user_version 3 against the two steps here throws before any step runs, so the
  // database is left as it is.
  if (applied > static_cast<int>(migrations.size())) {
    throw std::runtime_error("the database was written by a newer version of corvane-service (schema " +
                             std::to_string(applied) + ")");
  }
  // step is zero-based, so starting at applied skips what is done. With user_version 1, only
  // migrations[1] runs and the count becomes 2. With user_version 2, the loop does not run at all.
  for (int step = applied; step < static_cast<int>(migrations.size()); ++step) {
    Transaction transaction(connection);
    connection.exec(migrations[static_cast<std::size_t>(step)]);
    // The count is raised inside the same transaction as the step's SQL. A step whose SQL throws
    // never reaches commit, so its count is not raised and the next migrate starts from that step
    // again.
    connection.exec("PRAGMA user_version = " + std::to_string(step + 1));
    // Each step commits on its own, so a failure in a later step keeps the earlier steps applied.
    transaction.commit();
  }
}

}  // namespace corvane::service
