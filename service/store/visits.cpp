/*
 * Reads and writes visits and their draft history. A visit starts as a draft from insert_visit and
 * takes text through store_draft, where each call also adds a numbered revision. It becomes signed
 * once, through sign_visit, which fixes its seal. Both writers match only status 'draft', so a
 * signed visit refuses later writes. The readers attach addenda to each VisitRow, which read_visit
 * leaves empty.
 */
#include <map>

#include "store/chain.h"
#include "store/dialect.h"
#include "store/store.h"
#include "store/store_sql.h"

namespace corvane::store {
namespace {

constexpr std::string_view visit_columns =
    "SELECT id, patient_id, status, notes, draft, created_at, signed_at FROM visits ";

VisitRow read_visit(const Statement& row) {
  return VisitRow{row.integer("id"),
                  row.integer("patient_id"),
                  row.text("status"),
                  row.text("notes"),
                  row.text("draft"),
                  row.integer("created_at"),
                  row.optional_integer("signed_at"),
                  {}};
}

}  // namespace

std::vector<VisitRow> visits_of_patient(Connection& db, Id patient_id) {
  std::vector<VisitRow> out;
  {
    // Newest first; visits created in the same second fall back to descending id.
    Statement rows(db, std::string(visit_columns) + "WHERE patient_id = ? ORDER BY created_at DESC, id DESC",
                   patient_id);
    while (rows.step()) out.push_back(read_visit(rows));
  }
  // Addenda are grouped by visit in the order addenda_of_patient gave them; a visit with none
  // keeps an empty list.
  std::map<Id, std::vector<AddendumRow>> addenda;
  for (AddendumRow& addendum : addenda_of_patient(db, patient_id))
    addenda[addendum.visit_id].push_back(std::move(addendum));
  for (VisitRow& visit : out) {
    if (const auto found = addenda.find(visit.id); found != addenda.end()) visit.addenda = std::move(found->second);
  }
  return out;
}

// A visit of another clinic gives nullopt, just as a missing one does. Outside a transaction the
// lock suffix is empty and the read is plain.
std::optional<VisitRow> visit_in_clinic(Connection& db, Id clinic_id, Id visit_id) {
  // Read inside a write, the visit cannot be signed by another writer before this one ends.
  const std::string_view lock = db.in_transaction() ? db.dialect().lock_read_rows : std::string_view{};
  std::optional<VisitRow> visit;
  {
    Statement row(db, std::string(visit_columns) + "WHERE id = ? AND clinic_id = ?" + std::string(lock), visit_id,
                  clinic_id);
    if (!row.step()) return std::nullopt;
    visit = read_visit(row);
  }
  visit->addenda = addenda_of(db, visit_id);
  return visit;
}

std::vector<UnsignedVisit> unsigned_visits(Connection& db, Id clinic_id, Id doctor_id) {
  // Only this doctor's drafts with non-empty text are listed, oldest first.
  Statement rows(db,
                 "SELECT v.id, v.patient_id, p.name, p.chart_no, v.created_at FROM visits v "
                 "JOIN patients p ON p.id = v.patient_id "
                 "WHERE v.clinic_id = ? AND v.doctor_id = ? AND v.status = 'draft' AND v.draft <> '' "
                 "ORDER BY v.created_at, v.id",
                 clinic_id, doctor_id);
  std::vector<UnsignedVisit> out;
  while (rows.step())
    out.push_back(UnsignedVisit{rows.integer("id"), rows.integer("patient_id"), rows.text("name"),
                                rows.text("chart_no"), rows.integer("created_at")});
  return out;
}

Id insert_visit(Connection& db, Id clinic_id, Id patient_id, Id doctor_id, support::UnixSeconds now) {
  Id visit_id = 0;
  {
    Statement insert(db,
                     "INSERT INTO visits (clinic_id, patient_id, doctor_id, status, created_at) "
                     "VALUES (?, ?, ?, 'draft', ?) RETURNING id",
                     clinic_id, patient_id, doctor_id, now);
    insert.step();
    visit_id = insert.integer("id");
    insert.run();
  }
  // Activity orders are unique within a clinic: writers to one clinic take their next in turn
  // (on SQLite the write transaction already gives each writer its turn).
  if (const auto lock = db.dialect().lock_read_rows; !lock.empty()) {
    Statement(db, "SELECT id FROM clinics WHERE id = ?" + std::string(lock), clinic_id).run();
  }
  // ?1 is the clinic that next_activity reads, ?2 the time and ?3 the patient. If the clinic's
  // highest activity_order is 7, the patient gets 8; a clinic with no orders yet gives 1.
  Statement(db,
            "UPDATE patients SET last_visit_at = ?2, activity_order = " + std::string(next_activity) + " WHERE id = ?3",
            clinic_id, now, patient_id)
      .run();
  return visit_id;
}

std::optional<std::int64_t> store_draft(Connection& db, Id visit_id, std::string_view draft,
                                        const std::optional<std::string>& notes, std::string_view author, Id doctor_id,
                                        support::UnixSeconds now) {
  // Only a draft is written; notes bound as NULL leave the stored notes as they are.
  Statement(db, "UPDATE visits SET draft = ?1, notes = coalesce(?2, notes) WHERE id = ?3 AND status = 'draft'", draft,
            notes, visit_id)
      .run();
  // No changed row means the visit is missing or no longer a draft, and then no revision is added.
  if (db.changes() == 0) return std::nullopt;
  // Versions count from 1 for each visit: with versions 1 and 2 stored, this draft becomes 3.
  // Every successful call adds one, even when the text did not change.
  Statement next(db, "SELECT coalesce(max(version), 0) + 1 AS version FROM revisions WHERE visit_id = ?", visit_id);
  next.step();
  const std::int64_t version = next.integer("version");
  Statement(db,
            "INSERT INTO revisions (visit_id, version, author, doctor_id, created_at, content) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            visit_id, version, author, doctor_id, now, draft)
      .run();
  return version;
}

// Returns false when the visit is missing or already signed, and also when another writer signs it
// between the read and the update.
bool sign_visit(Connection& db, Id visit_id, Id doctor_id, support::UnixSeconds now) {
  std::string seal;
  {
    Statement open(db, "SELECT clinic_id, patient_id, draft FROM visits WHERE id = ? AND status = 'draft'", visit_id);
    if (!open.step()) return false;
    // The seal is set by the statement that locks the visit: nothing may change it after.
    seal = visit_seal({std::to_string(visit_id), open.text("clinic_id"), open.text("patient_id"),
                       std::to_string(doctor_id), std::to_string(now), open.text("draft")});
  }
  // The draft filter is repeated here, so the visit flips only if no one signed it since the read;
  // check_seals later recomputes visit_seal from the stored row and flags any difference.
  Statement(db,
            "UPDATE visits SET status = 'signed', signed_at = ?, signed_by = ?, signed_hash = ? "
            "WHERE id = ? AND status = 'draft'",
            now, doctor_id, seal, visit_id)
      .run();
  return db.changes() == 1;
}

std::vector<RevisionRow> revisions_of(Connection& db, Id visit_id) {
  Statement rows(db, "SELECT version, author, created_at, content FROM revisions WHERE visit_id = ? ORDER BY version",
                 visit_id);
  std::vector<RevisionRow> out;
  while (rows.step())
    out.push_back(
        RevisionRow{rows.integer("version"), rows.text("author"), rows.integer("created_at"), rows.text("content")});
  return out;
}

std::vector<AuditRow> audit_of(Connection& db, Id visit_id) {
  // The inner join leaves out audit rows whose doctor_id matches no doctor; rows come in write
  // order by id.
  Statement rows(
      db,
      "SELECT a.at, d.name AS user_name, a.action, a.detail FROM audit a JOIN doctors d ON d.id = a.doctor_id "
      "WHERE a.visit_id = ? ORDER BY a.id",
      visit_id);
  std::vector<AuditRow> out;
  while (rows.step())
    out.push_back(AuditRow{rows.integer("at"), rows.text("user_name"), rows.text("action"), rows.text("detail")});
  return out;
}

}  // namespace corvane::store
