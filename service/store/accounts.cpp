/*
 * Finds or creates clinics and doctors, issues invite codes and checks sign-in tokens; every
 * Account comes from one query that joins doctors to clinics. The ensure_ functions return the id
 * of an existing row with that name or insert one. invite_doctor builds on them, while
 * revoke_sign_ins only looks rows up, creating nothing, before ending tokens and writing an audit
 * row. Invites and tokens are looked up by hash.
 */
#include "store/store.h"

#include <string>

#include "support/secrets.h"

namespace corvane::store {
namespace {

// The text ends in a space so callers append WHERE or JOIN directly; its aliases are the names
// read_account reads.
constexpr std::string_view account_columns =
    "SELECT d.id AS doctor_id, c.id AS clinic_id, d.name AS doctor_name, c.name AS clinic_name "
    "FROM doctors d JOIN clinics c ON c.id = d.clinic_id ";

Account read_account(const Statement& row) {
  return Account{row.integer("doctor_id"), row.integer("clinic_id"), row.text("doctor_name"), row.text("clinic_name")};
}

}  // namespace

std::optional<Id> find_clinic(Connection& db, std::string_view name) {
  Statement query(db, "SELECT id FROM clinics WHERE name = ?", name);
  if (!query.step()) return std::nullopt;
  return query.integer("id");
}

Id ensure_clinic(Connection& db, std::string_view name, support::UnixSeconds now) {
  // A name already present is returned without an insert; the UNIQUE on clinics.name makes a
  // second insert of the same name fail rather than add a duplicate.
  if (auto id = find_clinic(db, name)) return *id;
  Statement insert(db, "INSERT INTO clinics (name, created_at) VALUES (?, ?) RETURNING id", name, now);
  insert.step();
  // The id is read while the RETURNING row is current; run() then steps the statement to its end.
  const Id id = insert.integer("id");
  insert.run();
  return id;
}

std::optional<Id> find_doctor(Connection& db, Id clinic_id, std::string_view name) {
  Statement query(db, "SELECT id FROM doctors WHERE clinic_id = ? AND name = ?", clinic_id, name);
  if (!query.step()) return std::nullopt;
  return query.integer("id");
}

Id ensure_doctor(Connection& db, Id clinic_id, std::string_view name, support::UnixSeconds now) {
  // Doctor names are unique only within a clinic, so the same name may exist under another
  // clinic_id.
  if (auto id = find_doctor(db, clinic_id, name)) return *id;
  Statement insert(db, "INSERT INTO doctors (clinic_id, name, created_at) VALUES (?, ?, ?) RETURNING id", clinic_id,
                   name, now);
  insert.step();
  const Id id = insert.integer("id");
  insert.run();
  return id;
}

void set_invite_hash(Connection& db, Id doctor_id, std::string_view invite_hash) {
  // An unknown doctor_id changes no row and raises no error.
  Statement(db, "UPDATE doctors SET invite_hash = ? WHERE id = ?", invite_hash, doctor_id).run();
}

std::string invite_doctor(Connection& db, std::string_view clinic, std::string_view doctor, support::UnixSeconds now) {
  // For a doctor who already exists, the new hash replaces the old one, so an earlier code no
  // longer finds the account.
  const Id doctor_id = ensure_doctor(db, ensure_clinic(db, clinic, now), doctor, now);
  std::string code = support::new_invite_code();
  // Only the hash of canonical_invite_code's form of the code is stored; the plain code goes back
  // to the caller alone.
  set_invite_hash(db, doctor_id, support::sha256_hex(*support::canonical_invite_code(code)));
  return code;
}

RevokedSignIns revoke_sign_ins(Connection& db, std::string_view clinic, std::string_view doctor,
                               support::UnixSeconds now) {
  RevokedSignIns revoked;
  revoked.clinic_id = find_clinic(db, clinic);
  if (revoked.clinic_id) revoked.doctor_id = find_doctor(db, *revoked.clinic_id, doctor);
  // An unknown clinic or doctor returns with the missing ids empty, ends no tokens and writes no
  // audit row.
  if (!revoked.doctor_id) return revoked;
  revoked.ended = revoke_tokens_of(db, *revoked.doctor_id, now);
  // The detail is the count of ended tokens in decimal, e.g. "3".
  record_audit(db, *revoked.doctor_id, std::nullopt, AuditAction::revoke, std::to_string(revoked.ended), now);
  return revoked;
}

std::optional<Account> account_by_invite(Connection& db, std::string_view invite_hash) {
  Statement query(db, std::string(account_columns) + "WHERE d.invite_hash = ?", invite_hash);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

void insert_token(Connection& db, Id doctor_id, std::string_view token_hash, support::UnixSeconds now,
                  support::UnixSeconds expires) {
  Statement(db, "INSERT INTO tokens (doctor_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?)", doctor_id,
            token_hash, now, expires)
      .run();
}

std::optional<Account> account_by_token(Connection& db, std::string_view token_hash, support::UnixSeconds now) {
  // A token counts only while expires_at is strictly after now and it has no revoked_at: one
  // expiring at exactly now is refused.
  Statement query(db,
                  std::string(account_columns) +
                      "JOIN tokens t ON t.doctor_id = d.id "
                      "WHERE t.token_hash = ? AND t.expires_at > ? AND t.revoked_at IS NULL",
                  token_hash, now);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

}  // namespace corvane::store
