#pragma once
// SQLite's SQL for its steps of the schema's history (the list is in store/migrations.cpp), with the
// work those steps do that SQL cannot express. Steps that have shipped keep their SQL, which the
// databases past them ran.
#include <string_view>

#include "store/database.h"

namespace corvane::store {

// 1: accounts, records, the append-only history and the access log.
inline constexpr std::string_view sqlite_accounts_and_records = R"sql(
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
)sql";

// 2: the patient search reads names and chart numbers from the index it walks, not the table.
inline constexpr std::string_view sqlite_names_in_activity_index = R"sql(
CREATE INDEX patients_by_activity_with_names ON patients (clinic_id, activity_order DESC, name, chart_no);
DROP INDEX patients_by_activity;
)sql";

// 3: who registered a patient; hash chains over both logs, clinic by clinic, and the seal of a
// signed visit; a signed visit takes no new revision. The rows already written are chained
// (chain_existing_rows) before the triggers that keep the logs append-only come back.
inline constexpr std::string_view sqlite_chains = R"sql(
ALTER TABLE patients ADD COLUMN created_by INTEGER REFERENCES doctors(id);
ALTER TABLE visits ADD COLUMN signed_hash TEXT;
ALTER TABLE audit ADD COLUMN clinic_id INTEGER REFERENCES clinics(id);
ALTER TABLE audit ADD COLUMN hash TEXT NOT NULL DEFAULT '';
ALTER TABLE access_log ADD COLUMN clinic_id INTEGER REFERENCES clinics(id);
ALTER TABLE access_log ADD COLUMN hash TEXT NOT NULL DEFAULT '';
DROP TRIGGER signed_visits_are_locked;
DROP TRIGGER audit_no_update;
DROP TRIGGER access_log_no_update;
)sql";

// The guard that keeps a signed visit's history closed names audit actions, so it is made from the
// guard list alone: step 6 installs it with every guard, on every database.
inline constexpr std::string_view sqlite_chains_finish = R"sql(
CREATE TRIGGER signed_visits_are_locked BEFORE UPDATE ON visits WHEN OLD.status = 'signed'
BEGIN SELECT RAISE(ABORT, 'a signed visit cannot change'); END;
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit
BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
CREATE TRIGGER access_log_no_update BEFORE UPDATE ON access_log
BEGIN SELECT RAISE(ABORT, 'the access log is append-only'); END;
CREATE INDEX audit_chain ON audit (clinic_id, id);
CREATE INDEX access_log_chain ON access_log (clinic_id, id);
CREATE TRIGGER signed_visits_take_no_revision BEFORE INSERT ON revisions
WHEN (SELECT status FROM visits WHERE id = NEW.visit_id) = 'signed'
BEGIN SELECT RAISE(ABORT, 'a signed visit takes no new revision'); END;
)sql";

// 4: patient search by any part of a name or chart number walks an index, not the clinic's
// patients. Two FTS5 tables hold every patient under one row id, clinic_id * 2^40 + 2^39 +
// activity_order (activity orders may be negative), so one clinic is one rowid range in
// activity order and a search reads its page newest first and stops: patient_trigrams for
// queries of three or more characters, patient_pieces, every one- and two-character piece
// of the name and chart number as a hex word, for shorter ones. Activity orders become unique
// within a clinic (ties, which no code writes, are broken by id) because they are those row
// ids.
inline constexpr std::string_view sqlite_patient_search = R"sql(
UPDATE patients SET activity_order = ranked.n
FROM (SELECT id, row_number() OVER (PARTITION BY clinic_id ORDER BY activity_order, id) AS n FROM patients) AS ranked
WHERE ranked.id = patients.id AND patients.activity_order != ranked.n
  AND patients.clinic_id IN (SELECT clinic_id FROM patients GROUP BY clinic_id, activity_order HAVING count(*) > 1);
CREATE UNIQUE INDEX patients_by_clinic_activity ON patients (clinic_id, activity_order);
CREATE VIRTUAL TABLE patient_trigrams USING fts5(
  name, chart_no, content='', columnsize=0, tokenize='trigram case_sensitive 1');
CREATE VIRTUAL TABLE patient_pieces USING fts5(pieces, content='', columnsize=0, detail=none, tokenize='ascii');
-- What the search index holds of each patient. The inner json_each counts 0 .. length - 1, as
-- triggers cannot use a recursive WITH.
CREATE VIEW patient_search_rows AS
SELECT id, clinic_id * 1099511627776 + 549755813888 + activity_order AS search_id, name, chart_no,
  (SELECT group_concat(hex(substr(t.value, k.key + 1, w.value)), ' ')
   FROM json_each(json_array(name, chart_no)) t,
        json_each('[' || substr(replace(hex(zeroblob(length(t.value))), '00', ',0'), 2) || ']') k,
        json_each('[1,2]') w
   WHERE k.key + w.value <= length(t.value)) AS pieces
FROM patients;
INSERT INTO patient_trigrams (rowid, name, chart_no) SELECT search_id, name, chart_no FROM patient_search_rows;
INSERT INTO patient_pieces (rowid, pieces) SELECT search_id, pieces FROM patient_search_rows;
CREATE TRIGGER patient_search_add AFTER INSERT ON patients BEGIN
  INSERT INTO patient_trigrams (rowid, name, chart_no) SELECT search_id, name, chart_no FROM patient_search_rows
  WHERE id = NEW.id;
  INSERT INTO patient_pieces (rowid, pieces) SELECT search_id, pieces FROM patient_search_rows WHERE id = NEW.id;
END;
CREATE TRIGGER patient_search_drop_old BEFORE UPDATE OF clinic_id, name, chart_no, activity_order ON patients BEGIN
  INSERT INTO patient_trigrams (patient_trigrams, rowid, name, chart_no)
  SELECT 'delete', search_id, name, chart_no FROM patient_search_rows WHERE id = OLD.id;
  INSERT INTO patient_pieces (patient_pieces, rowid, pieces)
  SELECT 'delete', search_id, pieces FROM patient_search_rows WHERE id = OLD.id;
END;
CREATE TRIGGER patient_search_add_new AFTER UPDATE OF clinic_id, name, chart_no, activity_order ON patients BEGIN
  INSERT INTO patient_trigrams (rowid, name, chart_no) SELECT search_id, name, chart_no FROM patient_search_rows
  WHERE id = NEW.id;
  INSERT INTO patient_pieces (rowid, pieces) SELECT search_id, pieces FROM patient_search_rows WHERE id = NEW.id;
END;
CREATE TRIGGER patient_search_drop BEFORE DELETE ON patients BEGIN
  INSERT INTO patient_trigrams (patient_trigrams, rowid, name, chart_no)
  SELECT 'delete', search_id, name, chart_no FROM patient_search_rows WHERE id = OLD.id;
  INSERT INTO patient_pieces (patient_pieces, rowid, pieces)
  SELECT 'delete', search_id, pieces FROM patient_search_rows WHERE id = OLD.id;
END;
)sql";

// 5: failed sign-ins, counted where every service process on the database sees them; written
// so that running it on a database that already has the table changes nothing.
inline constexpr std::string_view sqlite_sign_in_failures = R"sql(
CREATE TABLE IF NOT EXISTS sign_in_failures (
  address TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sign_in_failures_by_address ON sign_in_failures (address, at);
)sql";

// 7: sign-in attempts, one row per address, so counting one is a single statement that
// queues behind any other attempt from the same address; running it again changes nothing.
inline constexpr std::string_view sqlite_sign_in_attempts = R"sql(
DROP TABLE IF EXISTS sign_in_failures;
CREATE TABLE IF NOT EXISTS sign_in_attempts (
  address TEXT PRIMARY KEY,
  opened_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sign_in_attempts_by_opening ON sign_in_attempts (opened_at);
)sql";

// 8: corrections and additions to a signed visit, each sealed like the signed text; the guards that
// keep them append-only come with every guard after this step. Running it again changes nothing.
inline constexpr std::string_view sqlite_addenda = R"sql(
CREATE TABLE IF NOT EXISTS addenda (
  id INTEGER PRIMARY KEY,
  clinic_id INTEGER NOT NULL REFERENCES clinics(id),
  visit_id INTEGER NOT NULL REFERENCES visits(id),
  doctor_id INTEGER NOT NULL REFERENCES doctors(id),
  text TEXT NOT NULL,
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  seal TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS addenda_by_visit ON addenda (visit_id, id);
)sql";

// Step 3's work: chains the log rows written before logs were chained, clinic by clinic in id
// order, and seals the visits signed before visits were sealed.
void chain_existing_rows(Connection& db);

// Step 6's own work: the audit log's record_state column, added so that running it again changes
// nothing, as SQLite adds no column "IF NOT EXISTS".
void add_record_state_column(Connection& db);

}  // namespace corvane::store
