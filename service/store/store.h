#pragma once
// What the service keeps, as plain rows, and the queries over it. Every function takes an open
// connection; callers that write wrap their calls in one Transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.h"
#include "store/actions.h"
#include "store/database.h"

namespace corvane::store {

using Id = std::int64_t;

struct Account {
  Id doctor_id = 0;
  Id clinic_id = 0;
  std::string doctor_name;
  std::string clinic_name;
};

struct PatientRow {
  Id id = 0;
  std::string name;
  std::string chart_no;
  std::string sex;
  std::string birth_date;
  std::optional<support::UnixSeconds> last_visit;
};

struct NewPatient {
  std::string name;
  std::string sex;
  std::string birth_date;
};

// A correction or addition to a signed visit; the signed text itself never changes.
struct AddendumRow {
  Id id = 0;
  Id visit_id = 0;
  std::string author;  // the doctor's name
  std::string text;
  std::string reason;
  support::UnixSeconds created_at = 0;
};

struct VisitRow {
  Id id = 0;
  Id patient_id = 0;
  std::string status;  // "draft" or "signed"
  std::string notes;
  std::string draft;
  support::UnixSeconds created_at = 0;
  std::optional<support::UnixSeconds> signed_at;
  std::vector<AddendumRow> addenda;  // in the order they were written
};

// An open visit with a draft, as the doctor's list of records left unsigned shows it.
struct UnsignedVisit {
  Id id = 0;
  Id patient_id = 0;
  std::string patient_name;
  std::string chart_no;
  support::UnixSeconds created_at = 0;
};

struct RevisionRow {
  std::int64_t version = 0;
  std::string author;  // "ai" or "doctor"
  support::UnixSeconds created_at = 0;
  std::string content;
};

struct AuditRow {
  support::UnixSeconds at = 0;
  std::string user_name;
  std::string action;
  std::string detail;
};

struct AccessEntry {
  support::UnixSeconds at = 0;
  std::optional<Id> doctor_id;
  // The doctor's clinic, whose chain the row joins: the request already knows it, so logging a read
  // asks the database one thing fewer.
  std::optional<Id> clinic_id;
  std::string address;
  std::string method;
  std::string path;  // never the query string: a search may hold a patient's name
  int status = 0;
  AccessAction what{};
  std::string detail = {};  // follows the action's name in the row's what, after a space
};

// Accounts and sign-in.
Id ensure_clinic(Connection& db, std::string_view name, support::UnixSeconds now);
std::optional<Id> find_clinic(Connection& db, std::string_view name);
Id ensure_doctor(Connection& db, Id clinic_id, std::string_view name, support::UnixSeconds now);
void set_invite_hash(Connection& db, Id doctor_id, std::string_view invite_hash);
// Registers the clinic and the doctor when they are new and gives the doctor a new invitation
// code, which replaces any earlier one; only its hash is kept.
std::string invite_doctor(Connection& db, std::string_view clinic, std::string_view doctor, support::UnixSeconds now);
std::optional<Account> account_by_invite(Connection& db, std::string_view invite_hash);
void insert_token(Connection& db, Id doctor_id, std::string_view token_hash, support::UnixSeconds now,
                  support::UnixSeconds expires);
std::optional<Account> account_by_token(Connection& db, std::string_view token_hash, support::UnixSeconds now);

// Patients, always within one clinic. The empty search lists them most recently registered
// or seen first; a search with a second form of the query (its traditional characters) finds the
// patients either form matches, in one statement. A new patient records the doctor who registered
// them.
std::vector<PatientRow> search_patients(Connection& db, Id clinic_id, std::string_view query,
                                        std::optional<std::string_view> other_form, int limit);
std::optional<PatientRow> patient_in_clinic(Connection& db, Id clinic_id, Id patient_id);
Id insert_patient(Connection& db, Id clinic_id, Id doctor_id, const NewPatient& patient, support::UnixSeconds now);
// Sets a patient's name, sex and birth date (the chart number stays); the patient as they were,
// or nullopt when the clinic has no such patient. Inside the write, no other writer changes them
// between the read and the change.
std::optional<PatientRow> update_patient(Connection& db, Id clinic_id, Id patient_id, const NewPatient& patient);

// Visits and their history.
std::vector<VisitRow> visits_of_patient(Connection& db, Id patient_id);
std::optional<VisitRow> visit_in_clinic(Connection& db, Id clinic_id, Id visit_id);
// The doctor's open visits in the clinic that hold a draft, oldest first: an empty one is no record.
std::vector<UnsignedVisit> unsigned_visits(Connection& db, Id clinic_id, Id doctor_id);
Id insert_visit(Connection& db, Id clinic_id, Id patient_id, Id doctor_id, support::UnixSeconds now);
// Stores a draft (and the notes, when given) on a visit still in "draft" and appends it as the
// next revision. Returns the revision's version, or nullopt when the visit is already signed.
std::optional<std::int64_t> store_draft(Connection& db, Id visit_id, std::string_view draft,
                                        const std::optional<std::string>& notes, std::string_view author, Id doctor_id,
                                        support::UnixSeconds now);
// Locks a visit still in "draft" with its seal over the signed text; false when it was not open.
bool sign_visit(Connection& db, Id visit_id, Id doctor_id, support::UnixSeconds now);
std::vector<RevisionRow> revisions_of(Connection& db, Id visit_id);
// Appends a sealed addendum to a visit of the clinic; the schema refuses one on a visit not signed.
Id insert_addendum(Connection& db, Id clinic_id, Id visit_id, Id doctor_id, std::string_view text,
                   std::string_view reason, support::UnixSeconds now);
std::vector<AddendumRow> addenda_of(Connection& db, Id visit_id);
std::vector<AddendumRow> addenda_of_patient(Connection& db, Id patient_id);
std::vector<AuditRow> audit_of(Connection& db, Id visit_id);

// The audit log shown to doctors, and the access log kept for the operator. Each row joins its
// clinic's hash chain; a write's audit row goes inside the write's transaction, after the write,
// as a row about a visit or a patient keeps the record's state as the write left it. An access
// row outside a transaction gets one of its own.
void record_audit(Connection& db, Id doctor_id, std::optional<Id> visit_id, AuditAction action, std::string_view detail,
                  support::UnixSeconds now);
// The "addendum" row of a visit's history, keeping the addendum's state.
void record_addendum_audit(Connection& db, Id doctor_id, Id visit_id, Id addendum_id, support::UnixSeconds now);
void record_patient_audit(Connection& db, Id doctor_id, Id patient_id, AuditAction action, std::string_view detail,
                          support::UnixSeconds now);
void record_access(Connection& db, const AccessEntry& entry);

// Sign-in attempts by client address, shared by every service process on the database: each
// address has a count over a window opened by its first attempt; a window opened at or before
// `expired` has passed. Counting an attempt returns the count that includes it, in one statement,
// so attempts arriving at once each get a count of their own. Taking one back undoes a count in the
// window still open.
std::int64_t count_sign_in_attempt(Connection& db, std::string_view address, support::UnixSeconds at,
                                   support::UnixSeconds expired);
void take_back_sign_in_attempt(Connection& db, std::string_view address, support::UnixSeconds expired);

// Ends every sign-in of a doctor that has not ended yet; returns how many it ended.
int revoke_tokens_of(Connection& db, Id doctor_id, support::UnixSeconds now);
std::optional<Id> find_doctor(Connection& db, Id clinic_id, std::string_view name);
// Ends every sign-in of the named doctor, audited. Without such a clinic or doctor nothing changes
// and the missing one's id is empty.
struct RevokedSignIns {
  std::optional<Id> clinic_id;
  std::optional<Id> doctor_id;
  int ended = 0;
};
RevokedSignIns revoke_sign_ins(Connection& db, std::string_view clinic, std::string_view doctor,
                               support::UnixSeconds now);

// Sign-out: marks a token revoked; false when it already was. A trivial read of the service's
// tables, throwing when the database cannot answer.
bool revoke_token(Connection& db, std::string_view token_hash, support::UnixSeconds now);
void check_store(Connection& db);

}  // namespace corvane::store
