#include "store/store.h"

namespace corvane::store {

bool revoke_token(Connection& db, std::string_view token_hash, support::UnixSeconds now) {
  Statement(db, "UPDATE tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL", now, token_hash).run();
  return db.changes() > 0;
}

int revoke_tokens_of(Connection& db, Id doctor_id, support::UnixSeconds now) {
  Statement(db, "UPDATE tokens SET revoked_at = ? WHERE doctor_id = ? AND revoked_at IS NULL AND expires_at > ?", now,
            doctor_id, now)
      .run();
  return db.changes();
}

std::int64_t count_sign_in_attempt(Connection& db, std::string_view address, support::UnixSeconds at,
                                   support::UnixSeconds expired) {
  // A count lost to a power cut matters little.
  Transaction transaction(db, Durability::unflushed);
  // Windows that have passed are forgotten first: once this transaction holds its address's row it
  // waits on nothing more, so two attempts never wait on each other's rows.
  Statement(db, "DELETE FROM sign_in_attempts WHERE opened_at <= ?", expired).run();
  // The conflict takes the address's row lock on both engines, so each attempt counts on top of the
  // ones before it, however many arrive at once.
  Statement count(
      db,
      "INSERT INTO sign_in_attempts (address, opened_at, attempts) VALUES (?1, ?2, 1) "
      "ON CONFLICT (address) DO UPDATE SET "
      "attempts = CASE WHEN sign_in_attempts.opened_at <= ?3 THEN 1 ELSE sign_in_attempts.attempts + 1 END, "
      "opened_at = CASE WHEN sign_in_attempts.opened_at <= ?3 THEN ?2 ELSE sign_in_attempts.opened_at END "
      "RETURNING attempts",
      address, at, expired);
  count.step();
  const std::int64_t attempts = count.integer("attempts");
  count.run();
  transaction.commit();
  return attempts;
}

void take_back_sign_in_attempt(Connection& db, std::string_view address, support::UnixSeconds expired) {
  Transaction transaction(db, Durability::unflushed);
  Statement(db,
            "UPDATE sign_in_attempts SET attempts = attempts - 1 WHERE address = ? AND opened_at > ? AND attempts > 0",
            address, expired)
      .run();
  transaction.commit();
}

void check_store(Connection& db) {
  Statement query(db, "SELECT count(*) FROM clinics");
  query.step();
}

}  // namespace corvane::store
