#include "store/store.h"

namespace corvane::service {

bool revoke_token(Connection& db, std::string_view token_hash, UnixSeconds now) {
  Statement(db, "UPDATE tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL", now, token_hash).run();
  return db.changes() > 0;
}

int revoke_tokens_of(Connection& db, Id doctor_id, UnixSeconds now) {
  Statement(db, "UPDATE tokens SET revoked_at = ? WHERE doctor_id = ? AND revoked_at IS NULL AND expires_at > ?", now,
            doctor_id, now)
      .run();
  return db.changes();
}

void record_sign_in_failure(Connection& db, std::string_view address, UnixSeconds at, UnixSeconds forget_before) {
  Transaction transaction(db);
  Statement(db, "DELETE FROM sign_in_failures WHERE at < ?", forget_before).run();
  Statement(db, "INSERT INTO sign_in_failures (address, at) VALUES (?, ?)", address, at).run();
  transaction.commit();
}

std::int64_t sign_in_failures_since(Connection& db, std::string_view address, UnixSeconds since) {
  Statement count(db, "SELECT count(*) AS failures FROM sign_in_failures WHERE address = ? AND at > ?", address, since);
  count.step();
  return count.integer("failures");
}

void check_store(Connection& db) {
  Statement query(db, "SELECT count(*) FROM clinics");
  query.step();
}

}  // namespace corvane::service
