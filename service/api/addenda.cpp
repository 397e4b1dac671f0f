/*
 * Adds an addendum, a supplement or correction with its reason, to a visit found with
 * VisitNeeds::locked. Both fields are trimmed and must be non-empty, and the addendum row and its
 * audit row are written in one transaction.
 */
#include "api/api.h"
#include "api/json_io.h"
#include "api/record_rules.h"
#include "api/visit_change.h"

namespace corvane::api {

Reply add_addendum(Service& service, const ApiRequest& request) {
  const auto body = parse_object(request.body);
  const std::string text = trim_text(required_text(body, "text"));
  const std::string reason = trim_text(required_text(body, "reason"));
  if (text.empty()) throw ApiError(400, "請輸入補充／更正的內容");
  if (reason.empty()) throw ApiError(400, "請輸入補充／更正的原因");

  auto db = service.db.acquire();
  store::Transaction transaction(*db);
  const store::VisitRow visit = find_visit(*db, request.account, request.ids.at(0), VisitNeeds::locked);
  const support::UnixSeconds now = support::now_seconds();
  const store::Id id =
      store::insert_addendum(*db, request.account.clinic_id, visit.id, request.account.doctor_id, text, reason, now);
  store::record_addendum_audit(*db, request.account.doctor_id, visit.id, id, now);
  // The reply is built from the last row addenda_of lists for the visit, read inside the
  // transaction before commit.
  const store::AddendumRow added = store::addenda_of(*db, visit.id).back();
  transaction.commit();
  return Reply{200, addendum_json(added), {}};
}

}  // namespace corvane::api
