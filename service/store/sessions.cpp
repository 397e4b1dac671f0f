#include "store/store.h"

namespace corvane::service {

bool revoke_token(Connection& db, std::string_view token_hash, UnixSeconds now) {
  Statement(db, "UPDATE tokens SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL", now, token_hash).run();
  return db.changes() > 0;
}

void check_store(Connection& db) {
  Statement query(db, "SELECT count(*) FROM clinics");
  query.step();
}

}  // namespace corvane::service
