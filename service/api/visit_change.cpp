/*
 * Implements finding a visit in the caller's clinic with a status requirement, and running a
 * change to it. change_visit opens the transaction before the lookup, so the status check, the
 * change, its audit row and the re-read all see one state. An exception from the lookup or the
 * change skips the commit.
 */
#include "api/visit_change.h"

namespace corvane::api {

store::VisitRow find_visit(store::Connection& db, const store::Account& account, store::Id visit_id, VisitNeeds needs) {
  auto visit = store::visit_in_clinic(db, account.clinic_id, visit_id);
  if (!visit) throw ApiError(404, "找不到這次看診");
  // "draft" counts as open and "signed" as locked; VisitNeeds::any checks neither.
  if (needs == VisitNeeds::open && visit->status != "draft") throw ApiError(409, "這次看診已簽核鎖定，不能再修改");
  if (needs == VisitNeeds::locked && visit->status != "signed")
    throw ApiError(409, "這次看診尚未簽核，請直接修改病歷草稿");
  return *visit;
}

store::VisitRow change_visit(Service& service, const store::Account& account, store::Id visit_id, VisitNeeds needs,
                             store::AuditAction action, const VisitChange& change) {
  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  const store::VisitRow visit = find_visit(*db, account, visit_id, needs);
  const support::UnixSeconds now = support::now_seconds();
  const std::string detail = change(*db, visit, now);
  store::record_audit(*db, account.doctor_id, visit.id, action, detail, now);
  // Re-read inside the transaction, so the returned row includes what the change just wrote.
  auto changed = store::visit_in_clinic(*db, account.clinic_id, visit.id);
  transaction.commit();
  return changed.value();
}

}  // namespace corvane::api
