#include "store.h"

namespace corvane::service {

void record_audit(Connection& db, Id doctor_id, std::optional<Id> visit_id, std::string_view action,
                  std::string_view detail, UnixSeconds now) {
  Statement(db, "INSERT INTO audit (at, doctor_id, visit_id, action, detail) VALUES (?, ?, ?, ?, ?)", now, doctor_id,
            visit_id, action, detail)
      .run();
}

void record_access(Connection& db, const AccessEntry& entry) {
  Statement(db,
            "INSERT INTO access_log (at, doctor_id, address, method, path, status, what) VALUES (?, ?, ?, ?, ?, ?, ?)",
            entry.at, entry.doctor_id, entry.address, entry.method, entry.path, entry.status, entry.what)
      .run();
}

}  // namespace corvane::service
