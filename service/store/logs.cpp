#include "store/chain.h"
#include "store/record_state.h"
#include "store/store.h"
#include "support/stored_text.h"

namespace corvane::store {
namespace {

std::optional<std::string> number(std::optional<Id> value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

// The chain a doctor's rows join: their clinic's.
std::optional<std::string> clinic_of(Connection& db, std::optional<Id> doctor_id) {
  if (!doctor_id) return std::nullopt;
  Statement row(db, "SELECT clinic_id FROM doctors WHERE id = ?", *doctor_id);
  if (!row.step()) return std::nullopt;
  return std::to_string(row.integer("clinic_id"));
}

// What a request carried is whatever its sender chose: made well-formed here, before it is hashed,
// so PostgreSQL keeps the very text the chain covers (it cuts text at a NUL and refuses malformed
// UTF-8), and SQLite the same.
void append_access(Connection& db, const AccessEntry& entry) {
  append_chained(
      db, access_chain,
      {number(entry.clinic_id), std::to_string(entry.at), number(entry.doctor_id), support::loggable(entry.address),
       support::loggable(entry.method), support::loggable(entry.path), std::to_string(entry.status),
       support::loggable(entry.detail.empty() ? std::string(wire_name(entry.what))
                                              : std::string(wire_name(entry.what)) + " " + entry.detail)});
}

void append_audit(Connection& db, Id doctor_id, std::optional<Id> visit_id, AuditAction action, std::string_view detail,
                  support::UnixSeconds now, std::optional<std::string> record_state) {
  append_chained(db, audit_chain,
                 {clinic_of(db, doctor_id), std::to_string(now), std::to_string(doctor_id), number(visit_id),
                  std::string(wire_name(action)), std::string(detail), std::move(record_state)});
}

}  // namespace

void record_audit(Connection& db, Id doctor_id, std::optional<Id> visit_id, AuditAction action, std::string_view detail,
                  support::UnixSeconds now) {
  append_audit(db, doctor_id, visit_id, action, detail, now,
               visit_id ? current_record_state(db, visit_record, std::to_string(*visit_id)) : std::nullopt);
}

void record_addendum_audit(Connection& db, Id doctor_id, Id visit_id, Id addendum_id, support::UnixSeconds now) {
  std::string detail = "#";
  detail += std::to_string(addendum_id);
  append_audit(db, doctor_id, visit_id, AuditAction::addendum, detail, now,
               current_record_state(db, addendum_record, std::to_string(addendum_id)));
}

void record_patient_audit(Connection& db, Id doctor_id, Id patient_id, AuditAction action, std::string_view detail,
                          support::UnixSeconds now) {
  append_audit(db, doctor_id, std::nullopt, action, detail, now,
               current_record_state(db, patient_record, std::to_string(patient_id)));
}

void record_access(Connection& db, const AccessEntry& entry) {
  // A write's own entry goes with the write's transaction.
  if (db.in_transaction()) {
    append_access(db, entry);
    return;
  }
  // Every search and record read lands here, and a flush per read would make reads wait on the
  // disk. Unflushed, an entry still survives a crash of the service (it is in the log), and the
  // next record write flushes it; only a power cut can drop the last few.
  Transaction transaction(db, Durability::unflushed);
  append_access(db, entry);
  transaction.commit();
}

}  // namespace corvane::store
